/*
 * Builds two stacked groups, one for what happens to sources after an encode and one for suffix
 * removal, and binds their boxes and text fields to settings. The cleanup itself is not done here:
 * the button only calls the function passed to the constructor. That function does not touch the
 * button's state, as far as this page is concerned; set_cleanup_running is the separate call that
 * disables and restores it.
 */
#include "ui/options/cleanup_page.h"

#include <QFontMetrics>
#include <QVBoxLayout>

#include "engine/settings.h"
#include "ui/binding/check_binder.h"
#include "ui/binding/enabled_binder.h"
#include "ui/binding/line_edit_binder.h"
#include "ui/options/form.h"

namespace trevana {

CleanupPage::CleanupPage(Settings& settings, std::function<void()> run_manual_cleanup,
                         const OptionsOutputs& outputs, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(12);

  QGroupBox* after = make_group("After Encode", this);
  FormGrid after_rows(after, 1);
  w_.warning_label_cleanup = make_hint(
      "Warning: deleting originals can remove source media permanently.", 300, after, true);
  after_rows.span(w_.warning_label_cleanup);
  // Each pair is a caption and the name of the setting it writes; another delete option needs only
  // another pair.
  const std::pair<const char*, const char*> deletes[] = {
      {"Delete original folder after successful conversion", "delete_original"},
      {"Delete input file after successful conversion", "delete_input_file"}};
  for (const auto& [text, name] : deletes) {
    QCheckBox* box = make_check(text, after);
    bind_check(box, bind_bool(settings.at(name)));
    after_rows.span(box);
  }
  after_rows.span(make_hint(
      "A source goes to the trash only after its output has as many frames and lasts as long as "
      "planned.",
      300, after));
  QCheckBox* full_decode = make_check("Also decode the whole output first", after);
  bind_check(full_decode, bind_bool(settings.at(setting::verify_full_decode)));
  // With the default outputs this state is constantly true, so the box is then always enabled.
  bind_enabled(full_decode, outputs.full_decode_enabled);
  after_rows.span(full_decode);
  column->addWidget(after);

  QGroupBox* suffixes = make_group("Suffix Cleanup", this);
  FormGrid rows(suffixes, 1);
  rows.span(make_hint("Remove common suffixes after conversion.", 300, suffixes));
  // Captures the local grid by reference, which is fine because it is called only inside this
  // constructor. Each call adds the next row, so it must directly follow its caption.
  auto add_entry = [&](const char* name) {
    QLineEdit* entry = make_entry(suffixes);
    // Room for about 40 average characters in the field's own font, so the width follows the font
    // size.
    entry->setMinimumWidth(QFontMetrics(entry->font()).averageCharWidth() * 40);
    bind_line_edit(entry, bind_text(settings.at(name)));
    rows.span(entry);
  };
  QCheckBox* files = make_check("Remove suffixes from filenames (e.g. '_converted')", suffixes);
  bind_check(files, bind_bool(settings.at(setting::cleanup_rename_files)));
  rows.span(files);
  rows.span(make_label("Filename suffixes to remove (comma-separated)", suffixes));
  add_entry("cleanup_file_suffix_input");
  QCheckBox* folders =
      make_check("Remove suffixes from folder names (e.g. '_converted')", suffixes);
  bind_check(folders, bind_bool(settings.at(setting::cleanup_rename_folders)));
  rows.span(folders);
  rows.span(make_label("Folder suffixes to remove (comma-separated)", suffixes));
  add_entry("cleanup_folder_suffix_input");
  w_.run_cleanup_button = new QPushButton("Run Cleanup", suffixes);
  // The function is copied into the handler because the parameter is gone once the constructor
  // returns. An empty function makes the click do nothing.
  connect(w_.run_cleanup_button, &QPushButton::clicked, this, [run_manual_cleanup] {
    if (run_manual_cleanup) run_manual_cleanup();
  });
  // Left alignment keeps the button at its natural width instead of filling the row.
  rows.span(w_.run_cleanup_button, Qt::AlignLeft);
  column->addWidget(suffixes);
  column->addStretch(1);
}

// Each start needs a matching call with false, or the button stays disabled and reads
// "Cleaning...".
void CleanupPage::set_cleanup_running(bool running) {
  w_.run_cleanup_button->setEnabled(!running);
  w_.run_cleanup_button->setText(running ? "Cleaning..." : "Run Cleanup");
}

}  // namespace trevana
