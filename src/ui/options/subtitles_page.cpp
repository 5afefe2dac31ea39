/*
 * Lays out two groups side by side, one for file names and a hand-picked subtitle file and one for
 * the subtitle mode, and binds their controls to settings. The Pick button is the one control with
 * its own handler: it asks for a path and writes it to the setting that the text entry is bound
 * to. The file question goes through a replaceable function, so the page can run without opening a
 * dialog.
 */
#include "ui/options/subtitles_page.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>

#include "engine/settings.h"
#include "ui/binding/check_binder.h"
#include "ui/binding/line_edit_binder.h"
#include "ui/binding/radio_group_binder.h"
#include "ui/options/form.h"

namespace trevana {

// The page keeps a reference to `settings` for later picks, so the settings have to outlive it.
SubtitlesPage::SubtitlesPage(Settings& settings, std::function<QString(QWidget*)> choose_file,
                             QWidget* parent)
    : QWidget(parent), settings_(settings), choose_file_(std::move(choose_file)) {
  // Calling an empty std::function throws, so the default is filled in here and
  // browse_subtitle_file can call it unchecked.
  if (!choose_file_)
    choose_file_ = [](QWidget* owner) {
      return QFileDialog::getOpenFileName(owner, "Select subtitle file", QString(),
                                          "Subtitle Files (*.srt *.ass *.ssa *.vtt)");
    };
  auto* page = new QGridLayout(this);
  page->setContentsMargins(8, 8, 8, 8);
  page->setSpacing(12);
  page->setColumnStretch(0, 1);
  page->setColumnStretch(1, 1);
  // Row 1 is empty and takes the spare height, which keeps both groups at the top.
  page->setRowStretch(1, 1);

  QGroupBox* general = make_group("General", this);
  FormGrid left(general, 1);
  left.span(make_hint("Normalize subtitle filenames before encode.", 280, general));
  QCheckBox* sanitize = make_check("Sanitize subtitle filenames", general);
  bind_check(sanitize, bind_bool(settings.at(setting::sanitize_subtitles)));
  left.span(sanitize);
  left.space(6);
  left.span(make_label("Subtitle file", general));
  auto* file_row = new QHBoxLayout;
  file_row->setSpacing(8);
  w_.manual_subtitle_entry = make_entry(general);
  bind_line_edit(w_.manual_subtitle_entry, bind_text(settings.at(setting::manual_subtitle_file)));
  // The stretch factor gives spare width to the entry, while the Pick button keeps its natural
  // width.
  file_row->addWidget(w_.manual_subtitle_entry, 1);
  w_.pick_button = new QPushButton("Pick", general);
  connect(w_.pick_button, &QPushButton::clicked, this, &SubtitlesPage::browse_subtitle_file);
  file_row->addWidget(w_.pick_button);
  left.span(file_row);
  left.stretch();
  page->addWidget(general, 0, 0);

  QGroupBox* mode = make_group("Mode", this);
  FormGrid right(mode, 1);
  right.span(make_hint("Choose how subtitle tracks are handled.", 300, mode));
  w_.mode_none = make_radio("Preserve embedded subtitles", mode);
  w_.mode_remove = make_radio("Remove all embedded subtitles from video", mode);
  w_.mode_embed = make_radio("Embed .srt files from source folder", mode);
  w_.mode_burn = make_radio("Burn first .srt from source folder", mode);
  for (QRadioButton* button : {w_.mode_none, w_.mode_remove, w_.mode_embed, w_.mode_burn})
    right.span(button);
  right.stretch();
  page->addWidget(mode, 0, 1);
  // Ties each button to the text stored in subtitle_mode. A new mode needs its button both in the
  // loop above and in this table.
  bind_radio_group(this,
                   {{w_.mode_none, "none"},
                    {w_.mode_remove, "remove"},
                    {w_.mode_embed, "embed"},
                    {w_.mode_burn, "burn"}},
                   bind_text(settings.at(setting::subtitle_mode)));
}

// Writes the setting rather than the entry, so a picked path and a typed one end up in the same
// place.
void SubtitlesPage::browse_subtitle_file() {
  const QString path = choose_file_(this);
  if (!path.isEmpty()) settings_.at(setting::manual_subtitle_file).set(path.toStdString());
}

}  // namespace trevana
