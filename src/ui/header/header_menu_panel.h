// The header menu's floating panel: theme chips, "Edit Custom", the three links, "Update App", the
// version card and "Exit". It only lays out and reports clicks; HeaderMenu decides when it shows.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <map>
#include <string>

namespace trevana {

class HeaderMenuPanel : public QFrame {
  Q_OBJECT
 public:
  HeaderMenuPanel(const QString& installed_version, const QString& latest_version,
                  QWidget* parent = nullptr);

  // Full theme name -> its chip.
  std::map<std::string, QPushButton*> header_theme_buttons;
  QPushButton* edit_custom_button;
  QPushButton* help_button;
  QPushButton* about_button;
  QPushButton* donate_button;
  QPushButton* update_button;
  QLabel* current_version_label;
  QLabel* latest_version_label;
  QPushButton* exit_button;
  QFrame* body;
};

}  // namespace trevana
