/*
 * Creates the option pages' widgets with their style roles and places them through a grid that
 * keeps its own row counter. Every span, pair, space or stretch call uses up one row, so call
 * order is the order on screen. The widgets belong to the Qt parent given to them, and the grid
 * layout belongs to its group box.
 */
#include "ui/options/form.h"

#include "ui/options/hint_label.h"
#include "ui/theme/style_role.h"

namespace trevana {

QGroupBox* make_group(const QString& title, QWidget* parent) {
  return new QGroupBox(title, parent);
}

QLabel* make_hint(const QString& text, int wrap, QWidget* parent, bool info) {
  auto* label = new HintLabel(text, wrap, parent);
  set_role(label, info ? "Panel.Info" : "Panel.Muted");
  return label;
}

QLabel* make_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  set_role(label, "Panel");
  return label;
}

QCheckBox* make_check(const QString& text, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  set_role(box, "Panel");
  return box;
}

QRadioButton* make_radio(const QString& text, QWidget* parent) {
  auto* button = new QRadioButton(text, parent);
  set_role(button, "Panel");
  return button;
}

// The width is based on eight characters plus the icon rather than on the longest entry, so long
// entries do not widen the column.
QComboBox* make_combo(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(false);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(8);
  return combo;
}

QLineEdit* make_entry(QWidget* parent) { return new QLineEdit(parent); }

FormGrid::FormGrid(QGroupBox* box, int columns, int margin)
    : group(box), grid(new QGridLayout(box)), columns_(columns) {
  grid->setContentsMargins(margin, 8, margin, 10);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  // The last column takes the spare width: the controls when there are two, the single stacked
  // column otherwise.
  if (columns_ == 2)
    grid->setColumnStretch(1, 1);
  else
    grid->setColumnStretch(0, 1);
}

void FormGrid::span(QWidget* widget, Qt::Alignment alignment) {
  // A hint keeps its own wrap width at the left of its row instead of setting the column's width.
  if (!alignment && widget->property("wrap").isValid()) alignment = Qt::AlignLeft;
  // In a two-column grid, a first span fills row 0 across both columns and a following pair lands
  // in row 1.
  grid->addWidget(widget, row_++, 0, 1, columns_, alignment);
}
void FormGrid::span(QLayout* layout) { grid->addLayout(layout, row_++, 0, 1, columns_); }

void FormGrid::pair(QWidget* left, QWidget* right) {
  grid->addWidget(left, row_, 0);
  grid->addWidget(right, row_, 1);
  // Advanced only after both cells are placed, so they share a row.
  ++row_;
}

void FormGrid::pair(QWidget* left, QLayout* right) {
  grid->addWidget(left, row_, 0);
  grid->addLayout(right, row_, 1);
  ++row_;
}

QLabel* FormGrid::pair(const QString& label, QWidget* control) {
  QLabel* caption = make_label(label, group);
  // A screen reader names the control by its caption (a text field says nothing of itself).
  caption->setBuddy(control);
  // A name the control already has is kept.
  if (control->accessibleName().isEmpty()) control->setAccessibleName(label);
  pair(caption, control);
  return caption;
}

void FormGrid::space(int pixels) { grid->setRowMinimumHeight(row_++, pixels); }

// Rows added later would land below the stretch, pushed to the bottom.
void FormGrid::stretch() { grid->setRowStretch(row_++, 1); }

}  // namespace trevana
