/*
 * Builds the menu's whole layout once, in the constructor, and leaves it hidden. No click is
 * connected here; the buttons and labels that others need are handed out as public pointers. Small
 * local helpers make the headings, buttons and lines and tag each with a style role or an object
 * name. Every widget descends from the panel, so Qt deletes them with it and the pointers are
 * valid only while it lives.
 */
#include "ui/header/header_menu_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/theme/style_role.h"

namespace trevana {

namespace {

QLabel* section(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  set_role(label, "MenuSection");
  return label;
}

// The caller picks the role, and the pointing-hand cursor is the same for chips, links and the
// action buttons.
QPushButton* button(const QString& text, const QString& role, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  set_role(b, role);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// The fixed height keeps the column from stretching the line; the gaps around it come from the
// caller's addSpacing calls.
QFrame* separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setObjectName("header_menu_separator");
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(1);
  return line;
}

}  // namespace

HeaderMenuPanel::HeaderMenuPanel(const QString& installed_version, const QString& latest_version,
                                 QWidget* parent)
    : QFrame(parent) {
  setObjectName("header_menu_panel");
  setAutoFillBackground(true);
  // The panel's own background is the border colour; the body inset by one pixel shows it as a
  // frame.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 1, 1, 1);
  body = new QFrame(this);
  body->setObjectName("header_menu_body");
  set_role(body, "Panel");
  outer->addWidget(body);

  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(14, 14, 14, 14);
  // With no spacing of its own, the column's gaps are exactly the addSpacing amounts; a default
  // gap would come on top of them.
  column->setSpacing(0);

  column->addWidget(section("Theme", body));
  column->addSpacing(8);
  auto* chips = new QHBoxLayout;
  chips->setSpacing(6);
  // Each pair is a chip's caption and the full theme name it is stored under:
  // header_theme_buttons["Dark Theme"] is the chip that reads "Dark".
  const std::pair<const char*, const char*> themes[] = {
      {"Dark", "Dark Theme"}, {"Light", "Light Theme"}, {"Custom", "Custom Theme"}};
  for (const auto& [text, name] : themes) {
    QPushButton* chip = button(text, "MenuChip", body);
    header_theme_buttons[name] = chip;
    chips->addWidget(chip, 1);
  }
  column->addLayout(chips);
  column->addSpacing(8);
  edit_custom_button = button("Edit Custom", "Menu", body);
  column->addWidget(edit_custom_button);

  column->addSpacing(12);
  column->addWidget(separator(body));
  column->addSpacing(12);

  column->addWidget(section("Links", body));
  column->addSpacing(8);
  auto* links = new QHBoxLayout;
  links->setSpacing(9);
  help_button = button("Help", "Menu", body);
  about_button = button("About", "Menu", body);
  donate_button = button("Donate", "Menu", body);
  // Equal stretch factors share the row's width among the three links, however long their captions
  // are.
  for (QPushButton* link : {help_button, about_button, donate_button}) links->addWidget(link, 1);
  column->addLayout(links);

  column->addSpacing(12);
  column->addWidget(separator(body));
  column->addSpacing(12);

  column->addWidget(section("App", body));
  column->addSpacing(8);
  update_button = button("Update App", "MenuPrimary", body);
  column->addWidget(update_button);
  column->addSpacing(8);
  auto* card = new QFrame(body);
  card->setObjectName("header_version_card");
  set_role(card, "MenuCard");
  auto* card_grid = new QGridLayout(card);
  card_grid->setContentsMargins(10, 10, 10, 10);
  card_grid->setHorizontalSpacing(12);
  card_grid->setVerticalSpacing(6);
  // The value column takes the spare width, so its right-aligned labels sit at the card's right
  // edge.
  card_grid->setColumnStretch(1, 1);
  auto meta = [card](const QString& text) {
    auto* label = new QLabel(text, card);
    set_role(label, "MenuCard.Meta");
    return label;
  };
  auto value = [card](const QString& text) {
    auto* label = new QLabel(text, card);
    set_role(label, "MenuCard.Value");
    // The latest version is whatever the server sent: shown as it is, never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
  };
  current_version_label = value(installed_version);
  latest_version_label = value(latest_version);
  card_grid->addWidget(meta("Current"), 0, 0);
  card_grid->addWidget(current_version_label, 0, 1, Qt::AlignRight);
  card_grid->addWidget(meta("Latest"), 1, 0);
  card_grid->addWidget(latest_version_label, 1, 1, Qt::AlignRight);
  column->addWidget(card);
  column->addSpacing(10);
  exit_button = button("Exit", "Menu", body);
  column->addWidget(exit_button);

  setMinimumWidth(300);
  // Hidden explicitly, because Qt would otherwise show this child together with its parent.
  hide();
}

}  // namespace trevana
