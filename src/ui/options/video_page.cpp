/*
 * Builds the Video options page in one pass: the constructor creates the controls, binds them to
 * their settings and puts them into two groups side by side. The binders carry values between
 * control and setting. Hints, enabled states and the encoder speed choices come in through
 * `outputs`, which also supplies the callbacks handed to some of the binders. Rows appear in the
 * order of the grid calls, so moving a `span` or `pair` call moves the row on screen.
 */
#include "ui/options/video_page.h"

#include <QHBoxLayout>

#include "engine/settings.h"
#include "ui/binding/check_binder.h"
#include "ui/binding/combo_binder.h"
#include "ui/binding/combo_notes_binder.h"
#include "ui/binding/enabled_binder.h"
#include "ui/binding/label_text_binder.h"
#include "ui/binding/line_edit_binder.h"
#include "ui/binding/slider_binder.h"
#include "ui/options/form.h"

namespace trevana {

namespace {

// Serves settings whose choices are listed in their own definition. Combos with choices from
// elsewhere, such as the video preset and the encoder speed, call `bind_combo` themselves.
// `on_pick` may stay empty when nothing else has to react.
QComboBox* setting_combo(Settings& settings, const char* name, QWidget* parent,
                         std::function<void()> on_pick = {}) {
  QComboBox* combo = make_combo(parent);
  Setting& setting = settings.at(name);
  bind_combo(combo, bind_text(setting), setting.definition().allowed, std::move(on_pick));
  return combo;
}

}  // namespace

// The pointers kept in `w_` own nothing: the controls hang in the Qt parent tree below the page
// and are deleted with it. Both groups are filled first and join the page's layout at the end.
VideoPage::VideoPage(Settings& settings, const OptionsOutputs& outputs, QWidget* parent)
    : QWidget(parent) {
  auto* columns = new QHBoxLayout(this);
  columns->setContentsMargins(8, 8, 8, 8);
  columns->setSpacing(12);

  // Presets.
  QGroupBox* presets = make_group("Presets", this);
  FormGrid left(presets, 1);
  left.span(
      make_hint("Choose the result you want. The detailed controls on the right update "
                "immediately and remain editable.",
                280, presets));
  left.span(make_label("Encoder / Resolution", presets));
  w_.video_preset_combo = make_combo(presets);
  // Bound directly because the choices come from `video_preset_choices()`, not from the setting's
  // allowed list that `setting_combo` would use.
  bind_combo(w_.video_preset_combo, bind_text(settings.at(setting::video_preset)),
             video_preset_choices());
  left.span(w_.video_preset_combo);
  left.span(make_label("Quality", presets));
  w_.quality_preset_combo = setting_combo(settings, "quality_preset", presets);
  left.span(w_.quality_preset_combo);
  // Created without text; the binding below supplies it.
  w_.smart_preset_hint = make_hint(QString(), 280, presets, true);
  bind_label_text(w_.smart_preset_hint, outputs.smart_preset_hint);
  left.span(w_.smart_preset_hint);
  w_.warning_label_preset =
      make_hint("CPU: smaller files. GPU: faster encode.", 280, presets, true);
  left.span(w_.warning_label_preset);

  // Output.
  QGroupBox* output = make_group("Output", this);
  FormGrid right(output, 2);
  right.span(make_hint("Adjust format, codec, size, and quality.", 340, output));
  w_.hardware_target_combo = setting_combo(settings, "hardware_target", output);
  // The combo keeps the setting's full allowed list; targets that cannot run here are passed on as
  // notes, not taken out of the choices.
  bind_combo_notes(w_.hardware_target_combo, outputs.unavailable_targets);
  right.pair("Hardware Target", w_.hardware_target_combo);
  // Empty (and then taking no room) until the encoder check finds a target that cannot run here.
  w_.hardware_hint_label = make_hint(QString(), 340, output, true);
  // An object name lets the label be looked up with `findChild` or matched by a style sheet, so
  // changing it can break such lookups.
  w_.hardware_hint_label->setObjectName("hardware_hint_label");
  right.span(w_.hardware_hint_label);
  bind_label_text(w_.hardware_hint_label, outputs.hardware_hint, /*hide_when_empty=*/true);
  w_.gpu_decode_scale_check = new QCheckBox("Use NVIDIA CUDA (auto fallback)", output);
  bind_check(w_.gpu_decode_scale_check, bind_bool(settings.at(setting::gpu_decode_scale)));
  right.pair("GPU Decode + Scale", w_.gpu_decode_scale_check);
  w_.output_format_combo = setting_combo(settings, "output_format", output);
  right.pair("Format", w_.output_format_combo);
  w_.force_10bit_check = new QCheckBox("Use at least 10-bit output", output);
  // The bit depth has a bearing on the hint in the Presets group, hence the callback from
  // `outputs` beside the plain setting binding.
  bind_check(w_.force_10bit_check, bind_bool(settings.at(setting::force_10bit)),
             outputs.update_smart_preset_hint);
  right.pair("Bit Depth", w_.force_10bit_check);
  w_.sdr_to_hdr10_check = new QCheckBox("Expand SDR sources to HDR10", output);
  bind_check(w_.sdr_to_hdr10_check, bind_bool(settings.at(setting::sdr_to_hdr10)),
             outputs.on_sdr_to_hdr10_change);
  right.pair("SDR to HDR10", w_.sdr_to_hdr10_check);
  right.span(
      make_hint("Upgrade-only: existing HDR10, HDR10+, Dolby Vision, and 10/12-bit sources "
                "are never reduced.",
                340, output, true));
  w_.encoder_combo = setting_combo(settings, "encoder", output, outputs.on_encoder_change);
  right.pair("Encoder", w_.encoder_combo);
  w_.preset_combo = make_combo(output);
  // Without a getter in `outputs` the list holds just the value the setting has now: a stored
  // "slow" gives the single choice "slow", so the combo can still show it. That fallback is read
  // once, while the page is built.
  bind_combo(w_.preset_combo, bind_text(settings.at(setting::preset)),
             outputs.speed_choices.get
                 ? outputs.speed_choices
                 : constant(std::vector<std::string>{settings.get(setting::preset)}));
  right.pair("Encoder Speed / Efficiency", w_.preset_combo);
  w_.resolution_combo = setting_combo(settings, "resolution", output);
  right.pair("Resolution", w_.resolution_combo);
  w_.preserve_aspect_ratio_check =
      make_check("Preserve aspect ratio (fit within resolution)", output);
  bind_check(w_.preserve_aspect_ratio_check,
             bind_bool(settings.at(setting::preserve_aspect_ratio)));
  right.pair("Scaling", w_.preserve_aspect_ratio_check);
  w_.orientation_combo = setting_combo(settings, "orientation", output);
  right.pair("Orientation", w_.orientation_combo);
  w_.framerate_combo = setting_combo(settings, "framerate", output);
  right.pair("Framerate", w_.framerate_combo);

  auto* crf_row = new QHBoxLayout;
  crf_row->setSpacing(0);
  Setting& quality = settings.at(setting::quality);
  w_.quality_slider = new QSlider(Qt::Horizontal, output);
  // Each bound falls back on its own: a definition with a minimum of 18 and no maximum gives 18 to
  // 32. The range is set before the binding because QSlider clamps a value to the range it has at
  // that moment.
  w_.quality_slider->setRange(static_cast<int>(quality.definition().min.value_or(16)),
                              static_cast<int>(quality.definition().max.value_or(32)));
  bind_slider(w_.quality_slider, bind_integer(quality), outputs.update_quality_label);
  bind_enabled(w_.quality_slider, outputs.quality_slider_enabled);
  crf_row->addWidget(w_.quality_slider, 1);
  crf_row->addSpacing(10);
  w_.quality_label = make_label(QString(), output);
  // Reserves room for this text from the start. The slider takes the rest of the row, so it would
  // otherwise change width whenever the label switched between a short number and a long text.
  w_.quality_label->setMinimumWidth(
      w_.quality_label->fontMetrics().horizontalAdvance("n/a (bitrate control)"));
  // A copy, so that replacing the getter or clearing the setter below leaves `outputs` as it was.
  Bindable<std::string> crf_text = outputs.quality_label_text;
  if (!crf_text.get) crf_text = bind_text(quality);  // stand-in: the CRF value itself
  // A label only shows its value. Dropping the setter covers both sources, including the fallback,
  // whose binding belongs to the quality setting itself.
  crf_text.set = {};
  bind_label_text(w_.quality_label, crf_text);
  crf_row->addWidget(w_.quality_label);
  crf_row->addSpacing(10);  // the longest CRF text would otherwise touch the check box
  w_.auto_crf_check = make_check("Auto", output);
  bind_check(w_.auto_crf_check, bind_bool(settings.at(setting::auto_crf)),
             outputs.on_auto_crf_toggle);
  crf_row->addWidget(w_.auto_crf_check);
  right.pair(make_label("CRF Quality", output), crf_row);

  // Hardware Rate Control sits under the presets: in the Output column it made the page taller
  // than the default window, so the page scrolled where the left column stood half empty.
  w_.video_rate_frame = make_group("Hardware Rate Control", presets);
  // The nested group has a grid of its own. It is filled here but joins the left column further
  // down, after the preset rows, which puts it below them.
  FormGrid rate(w_.video_rate_frame, 2, 8);
  w_.video_rate_hint_label = make_hint(QString(), 340, w_.video_rate_frame, true);
  bind_label_text(w_.video_rate_hint_label, outputs.video_rate_hint);
  rate.span(w_.video_rate_hint_label);
  w_.video_rate_mode_combo = setting_combo(settings, "video_rate_mode", w_.video_rate_frame);
  rate.pair("Mode", w_.video_rate_mode_combo);
  // Holds the addresses of the `w_` members so the loop can store each new entry in its field.
  // `entries` and `captions` are matched by index: 1 is the maxrate in both. A further entry needs
  // a line in each array and a higher loop bound.
  const std::pair<QLineEdit**, const char*> entries[] = {
      {&w_.video_bitrate_entry, "video_bitrate_kbps"},
      {&w_.video_maxrate_entry, "video_maxrate_kbps"},
      {&w_.video_bufsize_entry, "video_bufsize_kbps"}};
  const char* captions[] = {"Bitrate (kbps)", "Maxrate (kbps)", "Bufsize (kbps)"};
  for (int i = 0; i < 3; ++i) {
    QLineEdit* entry = make_entry(w_.video_rate_frame);
    bind_line_edit(entry, bind_text(settings.at(entries[i].second)));
    // All three entries share one enabled state, so they switch on and off together.
    bind_enabled(entry, outputs.rate_entries_enabled);
    rate.pair(captions[i], entry);
    *entries[i].first = entry;
  }
  left.space(8);
  left.span(w_.video_rate_frame);
  // The stretch takes up the spare height, which keeps the rows together at the top when the other
  // column is taller.
  left.stretch();
  // Equal stretch factors here and for the output group share the spare width evenly.
  columns->addWidget(presets, 1);
  right.stretch();
  columns->addWidget(output, 1);
}

}  // namespace trevana
