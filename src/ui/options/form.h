// Small builders shared by the option pages: labelled groups, hints, captions and the two-column
// grid of a group (labels left, controls right, the right column stretching).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace trevana {

QGroupBox* make_group(const QString& title, QWidget* parent);
// A hint: muted text on the panel that wraps at `wrap` pixels; `info` draws it in the helper-text
// colour instead.
QLabel* make_hint(const QString& text, int wrap, QWidget* parent, bool info = false);
// A plain label inside a group.
QLabel* make_label(const QString& text, QWidget* parent);
QCheckBox* make_check(const QString& text, QWidget* parent);
QRadioButton* make_radio(const QString& text, QWidget* parent);
// A read-only drop-down.
QComboBox* make_combo(QWidget* parent);
QLineEdit* make_entry(QWidget* parent);

// Rows of a group's grid. `columns` is 1 (stacked) or 2 (label and control).
class FormGrid {
 public:
  FormGrid(QGroupBox* group, int columns, int margin = 10);
  QGroupBox* group;
  QGridLayout* grid;

  void span(QWidget* widget, Qt::Alignment alignment = {});
  void span(QLayout* layout);
  void pair(QWidget* left, QWidget* right);
  void pair(QWidget* left, QLayout* right);
  // A caption and its control; the caption's text is also the control's accessible name.
  QLabel* pair(const QString& label, QWidget* control);
  void space(int pixels);
  void stretch();  // a final row that takes the spare height

 private:
  int columns_;
  int row_ = 0;
};

}  // namespace trevana
