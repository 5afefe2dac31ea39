/*
 * Lays out the program's header row and offers a separate function that shrinks a logo by plain
 * sampling. The constructor shows the logo at the size it gets, so any reduction has to come
 * before it.
 */
#include "ui/header/header_bar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <algorithm>

#include "ui/theme/style_role.h"

namespace trevana {

QImage reduce_header_logo(const QImage& image) {
  // A width of 200 gives factor 3. Images below 128 px wide, and null ones, give 1 and are
  // returned unchanged.
  const int factor = std::max(1, image.width() / 64);
  if (factor == 1) return image;
  // In a 32-bit format a pixel is a colour, not an index into a colour table.
  const QImage source = image.convertToFormat(QImage::Format_ARGB32);
  // Sizes round up: 200 px by 3 gives 67 columns, and the last one reads source column 66 * 3 =
  // 198, still inside the image.
  QImage reduced((source.width() + factor - 1) / factor, (source.height() + factor - 1) / factor,
                 QImage::Format_ARGB32);
  for (int y = 0; y < reduced.height(); ++y)
    for (int x = 0; x < reduced.width(); ++x)
      reduced.setPixel(x, y, source.pixel(x * factor, y * factor));
  return reduced;
}

HeaderBar::HeaderBar(const QImage& logo, const QString& app_name, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // With a null logo, `logo_label` stays null, so code using it must check.
  if (!logo.isNull()) {
    logo_label = new QLabel(this);
    logo_label->setPixmap(QPixmap::fromImage(logo));
    row->addWidget(logo_label);
    row->addSpacing(12);
  }
  name_label = new QLabel(app_name, this);
  set_role(name_label, "Header");
  row->addWidget(name_label);
  row->addStretch(1);
  header_menu_button = new QPushButton(QStringLiteral("≡"), this);
  header_menu_button->setObjectName("header_menu_button");
  header_menu_button->setAccessibleName(QStringLiteral("Menu"));  // "≡" reads as nothing
  set_role(header_menu_button, "HeaderMenu");
  // Three characters wide, plus the role's padding.
  header_menu_button->setMinimumWidth(
      QFontMetrics(header_menu_button->font()).horizontalAdvance("000") + 24);
  row->addWidget(header_menu_button);
}

}  // namespace trevana
