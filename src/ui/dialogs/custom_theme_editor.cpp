/*
 * Builds a scrolling form with one row per palette key and hands the edited texts to the model's
 * callbacks. The constructor fills three maps, `entries`, `swatches` and `choose_buttons`, under
 * the same key, and the later methods find a row's widgets through them. Picking a colour writes
 * into the entry and repaints the swatch, so the entry's text is the only value that is later
 * applied. Nothing leaves the dialog until `apply_theme` collects the texts; Cancel just rejects.
 */
#include "ui/dialogs/custom_theme_editor.h"

#include <QColorDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/theme/style_role.h"

namespace trevana {

CustomThemeEditor::CustomThemeEditor(Model model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
  setWindowTitle("Edit Custom Theme");
  setModal(true);
  resize(640, 760);
  setMinimumSize(600, 640);
  // A chooser supplied by the caller is kept, so the callback can be called later without checking
  // it.
  if (!model_.choose_colour)
    model_.choose_colour = [](const QColor& start, const QString& title,
                              QWidget* owner) -> std::optional<QColor> {
      const QColor chosen = QColorDialog::getColor(start, owner, title);
      // QColorDialog reports a cancel as an invalid colour; it becomes "nothing" here, the one
      // form of cancel that `choose` tests for.
      if (!chosen.isValid()) return std::nullopt;
      return chosen;
    };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(14, 14, 14, 14);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* sections = new QVBoxLayout(content);
  sections->setContentsMargins(0, 0, 10, 0);  // a gap before the scroll bar
  sections->setSpacing(12);
  const int char_width = QFontMetrics(font()).averageCharWidth();
  for (const Section& section : model_.sections) {
    auto* group = new QGroupBox(QString::fromStdString(section.title), content);
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(10);
    grid->setColumnStretch(0, 1);
    int row = 0;
    // A key belongs in one section only, since the maps hold a single row per key.
    for (const std::string& key : section.keys) {
      auto* label =
          new QLabel(QString::fromStdString(model_.label ? model_.label(key) : key), group);
      set_role(label, "Panel");
      // A key without a value gets an empty one here, so its row starts with an empty entry and a
      // transparent swatch.
      auto* entry = new QLineEdit(QString::fromStdString(model_.values[key]), group);
      // Both widths follow the dialog's font: at an average of 7 px a character the entry is 7 *
      // 14 + 16 = 114 px and the swatch 7 * 4 + 8 = 36 px.
      entry->setFixedWidth(char_width * 14 + 16);
      auto* swatch = new QFrame(group);
      swatch->setObjectName("theme_swatch");
      swatch->setFixedSize(char_width * 4 + 8, entry->sizeHint().height() - 6);
      swatch->setAutoFillBackground(true);
      auto* choose_button = new QPushButton("Choose...", group);
      grid->addWidget(label, row, 0);
      grid->addWidget(entry, row, 1);
      grid->addWidget(swatch, row, 2);
      grid->addWidget(choose_button, row, 3);
      entries[key] = entry;
      swatches[key] = swatch;
      choose_buttons[key] = choose_button;
      paint_swatch(key, QColor(entry->text().trimmed()));
      connect(choose_button, &QPushButton::clicked, this, [this, key] { choose(key); });
      ++row;
    }
    sections->addWidget(group);
  }
  sections->addStretch(1);
  scroll->setWidget(content);
  // The buttons are laid out below the scroll area, not in it, so they stay in view however many
  // rows there are.
  outer->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  apply_button = new QPushButton("Apply Theme", this);
  set_role(apply_button, "Primary");
  cancel_button = new QPushButton("Cancel", this);
  buttons->addWidget(apply_button);
  buttons->addWidget(cancel_button);
  outer->addLayout(buttons);
  connect(apply_button, &QPushButton::clicked, this, &CustomThemeEditor::apply_theme);
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
  setFocus();
}

QString CustomThemeEditor::label_of(const std::string& key) const {
  const std::string label = model_.label ? model_.label(key) : std::string();
  return QString::fromStdString(label.empty() ? key : label);
}

// The selector names the swatch's object, which keeps the rule off other widgets. Text that is not
// a colour gives an invalid QColor, shown as transparent.
void CustomThemeEditor::paint_swatch(const std::string& key, const QColor& colour) {
  // Flat, with a one-pixel frame in the theme's border colour (the style sheet's QFrame border).
  swatches[key]->setStyleSheet(
      QString("#theme_swatch { background-color: %1; border: 1px solid palette(mid); }")
          .arg(colour.isValid() ? colour.name() : QString("transparent")));
}

// `key` must have a row, as `at` throws for an unknown one. A cancelled choice leaves both the
// entry and the swatch untouched.
void CustomThemeEditor::choose(const std::string& key) {
  QLineEdit* entry = entries.at(key);
  const auto chosen = model_.choose_colour(QColor(entry->text().trimmed()),
                                           QString("Pick color for %1").arg(label_of(key)), this);
  if (!chosen) return;
  // HexRgb writes "#rrggbb", without the alpha part.
  entry->setText(chosen->name(QColor::HexRgb));
  paint_swatch(key, *chosen);
}

void CustomThemeEditor::apply_theme() {
  std::map<std::string, std::string> texts;
  // Texts go out exactly as typed, outer spaces included; judging them is left to `apply`.
  for (const auto& [key, entry] : entries) texts[key] = entry->text().toStdString();
  const std::vector<std::string> refused =
      model_.apply ? model_.apply(texts) : std::vector<std::string>{};
  if (!refused.empty()) {
    // Each field by the label the person sees beside it, with what was typed into it.
    QStringList names;
    // The two-argument `arg` fills both places in one pass, so a "%2" inside a label is not taken
    // for a placeholder.
    for (const auto& key : refused)
      names << QString("%1 (\u201C%2\u201D)").arg(label_of(key), QString::fromStdString(texts[key]));
    QMessageBox::warning(
        this, "Edit Custom Theme",
        "These entries are not colours and kept their previous value:\n" + names.join("\n"));
  }
  // The dialog closes even when some entries were refused, but only after the warning has been
  // dismissed.
  accept();
}

}  // namespace trevana
