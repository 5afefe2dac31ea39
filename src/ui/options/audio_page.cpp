/*
 * Lays out two equally wide groups and binds each control to its setting while the page is built.
 * Values come from the settings, while enabled states and the policy hint come from the outputs.
 * After construction the page has no code of its own to run: the bindings carry the changes. Rows
 * appear in the order of the span and pair calls, so moving a call moves its row.
 */
#include "ui/options/audio_page.h"

#include <QHBoxLayout>

#include "engine/settings.h"
#include "ui/binding/check_binder.h"
#include "ui/binding/combo_binder.h"
#include "ui/binding/enabled_binder.h"
#include "ui/binding/label_text_binder.h"
#include "ui/options/form.h"

namespace trevana {

namespace {

// The setting's own definition supplies the list of choices, so a new allowed value needs no
// change here. The name must be one that the settings know.
QComboBox* setting_combo(Settings& settings, const char* name, QWidget* parent) {
  QComboBox* combo = make_combo(parent);
  Setting& setting = settings.at(name);
  bind_combo(combo, bind_text(setting), setting.definition().allowed);
  return combo;
}

}  // namespace

AudioPage::AudioPage(Settings& settings, const OptionsOutputs& outputs, QWidget* parent)
    : QWidget(parent) {
  auto* columns = new QHBoxLayout(this);
  columns->setContentsMargins(8, 8, 8, 8);
  columns->setSpacing(12);

  QGroupBox* encoding = make_group("Encoding", this);
  FormGrid left(encoding, 2);
  left.span(
      make_hint("Choose whether audio tracks are copied or compressed, then adjust details "
                "if needed.",
                280, encoding));
  w_.audio_policy_combo = setting_combo(settings, "audio_policy", encoding);
  left.pair("Handling", w_.audio_policy_combo);
  // Starts empty and gets its text from the binding on the next line. The last argument selects
  // the helper-text colour.
  w_.audio_policy_hint = make_hint(QString(), 300, encoding, true);
  bind_label_text(w_.audio_policy_hint, outputs.audio_policy_hint);
  left.span(w_.audio_policy_hint);
  w_.audio_bitrate_combo = setting_combo(settings, "audio_bitrate", encoding);
  left.pair("Bitrate", w_.audio_bitrate_combo);
  w_.audio_codec_combo = setting_combo(settings, "audio_codec", encoding);
  left.pair("Codec", w_.audio_codec_combo);
  w_.sample_rate_combo = setting_combo(settings, "sample_rate", encoding);
  left.pair("Sample Rate", w_.sample_rate_combo);
  w_.audio_channels_combo = setting_combo(settings, "audio_channels", encoding);
  left.pair("Channels", w_.audio_channels_combo);
  // The stretch row must come last: it takes the spare height and keeps the rows above it packed
  // at the top. Here it is row 7, after three full-width or policy rows (0 to 2) and four detail
  // rows (3 to 6).
  left.stretch();
  columns->addWidget(encoding, 1);

  QGroupBox* processing = make_group("Processing", this);
  FormGrid right(processing, 2);
  right.span(make_hint("Level audio or remove it entirely.", 280, processing));
  w_.audio_volume_combo = setting_combo(settings, "audio_volume", processing);
  right.pair("Volume", w_.audio_volume_combo);
  right.span(make_hint("1.0 = 100%, 1.5 = 150%, 2.0 = 200%", 280, processing));
  w_.normalize_audio_check = make_check("Normalize Volume", processing);
  // Value and enabled state are bound separately: the first follows the setting, the second only
  // decides whether the user can change it.
  bind_check(w_.normalize_audio_check, bind_bool(settings.at(setting::normalize_audio)));
  bind_enabled(w_.normalize_audio_check, outputs.normalize_audio_enabled);
  right.span(w_.normalize_audio_check);
  w_.remove_audio_check = make_check("Remove Audio", processing);
  bind_check(w_.remove_audio_check, bind_bool(settings.at(setting::remove_audio)));
  bind_enabled(w_.remove_audio_check, outputs.remove_audio_enabled);
  right.span(w_.remove_audio_check);
  w_.audio_only_check =
      make_check("Audio only (leave video and other tracks unchanged)", processing);
  // Unlike the two boxes above, this one has no enabled binding, so it stays usable whatever the
  // outputs say.
  bind_check(w_.audio_only_check, bind_bool(settings.at(setting::audio_only)));
  right.span(w_.audio_only_check);
  right.span(
      make_hint("Keeps the source container and stream-copies video, subtitles, metadata, "
                "and chapters.",
                280, processing));
  right.stretch();
  columns->addWidget(processing, 1);

  // One output switches all five detail lists together, including Volume from the other group. The
  // policy list is left out, so the user can still change the handling while the details are
  // disabled.
  for (QComboBox* detail : {w_.audio_bitrate_combo, w_.audio_codec_combo, w_.sample_rate_combo,
                            w_.audio_channels_combo, w_.audio_volume_combo})
    bind_enabled(detail, outputs.audio_details_enabled);
}

}  // namespace trevana
