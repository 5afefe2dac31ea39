// The header bar: the logo (when the installation has one), the program name and the "≡" button
// that opens the header menu.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace trevana {

class HeaderBar : public QWidget {
  Q_OBJECT
 public:
  // `logo` may be null (no logo shown).
  HeaderBar(const QImage& logo, const QString& app_name, QWidget* parent = nullptr);

  QLabel* logo_label = nullptr;  // absent without a logo
  QLabel* name_label;
  QPushButton* header_menu_button;
};

// The header logo: reduced by the whole factor (width / 64, at least 1) on both axes, keeping
// every n-th pixel.
QImage reduce_header_logo(const QImage& image);

}  // namespace trevana
