// The main window's content: the header bar above the two main views ("Options" and
// "Queue & Activity"). The header menu panel is a child that floats over the views, outside the
// layout.
#pragma once

#include <QTabWidget>
#include <QWidget>

namespace trevana {

class HeaderBar;

class MainShell : public QWidget {
  Q_OBJECT
 public:
  MainShell(HeaderBar* header, QWidget* parent = nullptr);

  HeaderBar* header;
  QTabWidget* main_view_tabs;

  // Adds a main view; it fills its page.
  void add_view(QWidget* view, const QString& title);
};

}  // namespace trevana
