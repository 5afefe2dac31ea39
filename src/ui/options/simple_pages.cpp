/*
 * Builds three pages of the options tabs, each a column of titled groups whose controls are bound
 * to entries of the shared Settings object. The constructors do the whole job: they create a
 * control, bind it to its setting and place it in a form grid, and no page handles a signal
 * itself. Two small helpers pair the creation of a check box or text entry with its binding, so a
 * control made through them is already tied to its setting. The page widgets own their controls
 * through Qt parenting, while the settings belong to the caller.
 */
#include "ui/options/simple_pages.h"

#include <QHBoxLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include "engine/settings.h"
#include "ui/binding/check_binder.h"
#include "ui/binding/combo_binder.h"
#include "ui/binding/enabled_binder.h"
#include "ui/binding/line_edit_binder.h"
#include "ui/binding/spin_box_binder.h"
#include "ui/options/form.h"
#include "ui/options/options_outputs.h"

namespace trevana {

namespace {

// Passing the page to the layout's constructor installs the layout on it, so this can be called
// once per page. Callers add their groups from the top and finish with a stretch, which takes the
// spare height and keeps the groups from being pulled apart.
QVBoxLayout* page_column(QWidget* page) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(12);
  return column;
}

// The setting is looked up by its text name, so `name` has to match a setting exactly; the
// compiler can't catch a misspelling. The box belongs to `parent` but is in no layout yet, so the
// caller still has to place it.
QCheckBox* setting_check(Settings& settings, const char* text, const char* name, QWidget* parent) {
  QCheckBox* box = make_check(text, parent);
  bind_check(box, bind_bool(settings.at(name)));
  return box;
}

// The counterpart of setting_check for text settings, with the same demand on `name`.
QLineEdit* setting_entry(Settings& settings, const char* name, QWidget* parent) {
  QLineEdit* entry = make_entry(parent);
  bind_line_edit(entry, bind_text(settings.at(name)));
  return entry;
}

}  // namespace

DelayPage::DelayPage(Settings& settings, QWidget* parent) : QWidget(parent) {
  QVBoxLayout* column = page_column(this);
  QGroupBox* timing = make_group("Queue Timing", this);
  FormGrid rows(timing, 2);
  rows.span(make_hint("Pause between queue items.", 360, timing));
  w_.delay_combo = make_combo(timing);
  Setting& delay = settings.at(setting::delay);
  // The choices come from the setting's own definition, so a value added there shows up here
  // without a second list to maintain.
  bind_combo(w_.delay_combo, bind_text(delay), delay.definition().allowed);
  w_.delay_combo->setMinimumContentsLength(8);
  w_.delay_combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The combo has a fixed size, so column 1 gets no share of the spare width. The empty column 2
  // takes it instead, which keeps the combo right beside its label.
  rows.grid->setColumnStretch(1, 0);
  rows.grid->setColumnStretch(2, 1);
  rows.pair("Delay Between Files", w_.delay_combo);
  column->addWidget(timing);
  column->addStretch(1);
}

NamingPage::NamingPage(Settings& settings, QWidget* parent) : QWidget(parent) {
  QVBoxLayout* column = page_column(this);
  QGroupBox* naming = make_group("Output Naming", this);
  FormGrid rows(naming, 2);
  rows.span(make_hint("Add markers so new outputs stay distinct.", 420, naming));
  // Each row puts a switch beside the text it governs. They are two separate settings: switching
  // one off here neither clears nor disables the text.
  rows.pair(
      setting_check(settings, "Append text to converted folder name", "append_folder", naming),
      setting_entry(settings, "folder_suffix", naming));
  rows.pair(setting_check(settings, "Append text to output file name", "append_filename", naming),
            setting_entry(settings, "filename_suffix", naming));
  w_.warning_label_append =
      make_hint("Warning: disabling suffixes can overwrite originals if deletion is also enabled.",
                420, naming, true);
  rows.span(w_.warning_label_append);
  column->addWidget(naming);

  QGroupBox* dates = make_group("File Dates", this);
  FormGrid date_rows(dates, 1);
  date_rows.span(make_hint(
      "Give each output the source's modification and access times, so file managers and photo "
      "libraries sort it where the recording belongs.",
      420, dates));
  date_rows.span(setting_check(settings, "Keep file dates", "keep_file_dates", dates));
  column->addWidget(dates);
  column->addStretch(1);
}

SkipsPage::SkipsPage(Settings& settings, QWidget* parent)
    : SkipsPage(settings, OptionsOutputs{}, parent) {}

// The outputs are needed for the minimum saving alone; the other controls here depend on settings
// only.
SkipsPage::SkipsPage(Settings& settings, const OptionsOutputs& outputs, QWidget* parent)
    : QWidget(parent) {
  QVBoxLayout* column = page_column(this);
  QGroupBox* names = make_group("Name Filters", this);
  FormGrid name_rows(names, 2);
  name_rows.span(make_hint("Skip folders or files by name.", 280, names));
  name_rows.pair("Skip if folder name contains",
                 setting_entry(settings, "skip_folder_words", names));
  name_rows.pair("Skip if file name contains", setting_entry(settings, "skip_file_words", names));
  column->addWidget(names);

  QGroupBox* conditions = make_group("Conditions", this);
  FormGrid condition_rows(conditions, 1);
  condition_rows.span(make_hint("All enabled conditions must match.", 280, conditions));
  condition_rows.span(setting_check(settings, "Skip if codec is HEVC", "skip_if_hevc", conditions));
  condition_rows.span(setting_check(settings, "Skip if bitrate is already at or below target",
                                    "skip_if_low_bitrate", conditions));
  condition_rows.span(setting_check(settings, "Skip if resolution won't change",
                                    "skip_if_same_resolution", conditions));
  column->addWidget(conditions);

  QGroupBox* size = make_group("Output Size", this);
  FormGrid size_rows(size, 1);
  size_rows.span(make_hint(
      "An output that does not save enough is removed and the original kept. Not for trims or "
      "audio-only.",
      420, size));
  auto* saving = new QSpinBox(size);
  saving->setObjectName(QStringLiteral("min_saving_percent"));
  const SettingDefinition& range = settings.at(setting::min_saving_percent).definition();
  // The limits follow the setting's definition, with 0 and 90 standing in for a missing bound: a
  // minimum of 5 and no maximum gives 5 to 90. QSpinBox forces its value into its range, so the
  // range is set before the binding below can bring in a stored value.
  saving->setRange(static_cast<int>(range.min.value_or(0)),
                   static_cast<int>(range.max.value_or(90)));
  saving->setSuffix(QStringLiteral(" %"));
  bind_spin_box(saving, bind_integer(settings.at(setting::min_saving_percent)));
  bind_enabled(saving, outputs.min_saving_enabled);
  QLabel* saving_label = make_label("Minimum saving", size);
  // The label follows the same output as the spin box, so the two are enabled and greyed out
  // together.
  bind_enabled(saving_label, outputs.min_saving_enabled);
  // The group's grid has a single column, so the check box, label and spin box share a nested row.
  // Its closing stretch keeps them together at the left.
  auto* size_row = new QHBoxLayout();
  size_row->setSpacing(8);
  size_row->addWidget(
      setting_check(settings, "Keep only if smaller", "keep_only_if_smaller", size));
  size_row->addSpacing(24);
  size_row->addWidget(saving_label);
  size_row->addWidget(saving);
  size_row->addStretch(1);
  size_rows.span(size_row);
  column->addWidget(size);
  column->addStretch(1);
}

}  // namespace trevana
