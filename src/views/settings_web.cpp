/*
 * Turns one settings write into the writes and control states that follow from it. setup_traces
 * subscribes a handler per trigger; a handler reads the live settings and often a probe of the
 * preview source, asks the policy functions for a result, then writes settings or observables.
 * Those writes can run further handlers, so two flags and a table of muted names separate a
 * cascade from a user's edit. Rate changes funnel through recalculate_quality_rates,
 * refresh_video_rate_controls and refresh_crf_controls, in that order. Attach after the remembered
 * values are restored, and run the start-up handlers next, so that derived state starts out in
 * step.
 */
#include "views/settings_web.h"

#include <algorithm>
#include <cstdio>

#include "app/activity_log.h"
#include "app/text_util.h"
#include "engine/codec_args.h"
#include "engine/encode_command.h"
#include "engine/encode_planner.h"
#include "engine/encoder_presets.h"
#include "engine/settings.h"
#include "policy/encoder_table.h"
#include "policy/quality_plan.h"
#include "policy/quality_presets.h"
#include "policy/record_values.h"
#include "policy/vocabularies.h"
#include "views/encoder_support.h"
#include "views/preview_source.h"
#include "views/settings_web_rules.h"

namespace trevana {

namespace {

using json = nlohmann::ordered_json;
namespace rv = record_values;

// Sets a flag for the lifetime of the guard and puts the remembered value back afterwards, also
// when a handler further down throws.
class FlagGuard {
 public:
  // Guards nest: apply_video_preset holds one while recalculate_quality_rates opens another on the
  // same flag. The inner one remembers true and puts true back, so suppression lasts until the
  // outer guard ends.
  FlagGuard(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagGuard() { flag_ = saved_; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  // Held by reference, so the flag must outlive the guard.
  bool& flag_;
  bool saved_;
};

std::string two_decimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// The first audio stream of a probe record, or null.
const json* first_audio_stream(const ProbeRecord& record) {
  // The returned pointer points into the record, so the caller must keep the record alive while
  // using it.
  if (record.audio_streams.empty()) return nullptr;
  const json& first = record.audio_streams.front();
  return first.is_object() ? &first : nullptr;
}

// A stream value that ffprobe may give as a number or as text, as the text a setting holds.
std::optional<std::string> stream_number_text(const json& stream, std::string_view key) {
  const auto value = rv::member_number(stream, key);
  // A missing, zero or negative value gives nothing, so the caller leaves its setting alone
  // instead of writing "0".
  if (!value || *value <= 0) return std::nullopt;
  return std::to_string(rv::saturating_truncate(*value));
}

}  // namespace

std::string_view option_tab_title(OptionTab tab) {
  switch (tab) {
    case OptionTab::Video:
      return "Video";
    case OptionTab::Upscale:
      return "Upscale";
    case OptionTab::Audio:
      return "Audio";
    case OptionTab::Subtitles:
      return "Subtitles";
    case OptionTab::Trim:
      return "Trim";
    case OptionTab::Delay:
      return "Delay";
    case OptionTab::Naming:
      return "Naming";
    case OptionTab::Skips:
      return "Skips";
    case OptionTab::Cleanup:
      return "Cleanup";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new tab has no title.
  return "Video";
}

// Nothing is subscribed here. The label starts as the plain CRF and gains " auto" or the bitrate
// text at the first refresh_crf_controls.
SettingsWeb::SettingsWeb(SettingsWebDependencies deps) : deps_(std::move(deps)) {
  for (auto& tab : tabs_enabled_) tab.set(true);
  quality_label.set(std::to_string(deps_.settings.get(setting::quality)));
}

// The subscribed lambdas capture `this`, so they must be removed before the web goes away; the
// settings outlive it.
SettingsWeb::~SettingsWeb() {
  for (const auto& [name, token] : subscriptions_) deps_.settings.at(name).unsubscribe(token);
}

// The enumerator's value is the array index, and the array has the size of OPTION_TABS. A new
// OptionTab must also be added there, or its index runs past the end.
Observable<bool>& SettingsWeb::tab_enabled(OptionTab tab) {
  return tabs_enabled_[static_cast<size_t>(tab)];
}

const Observable<bool>& SettingsWeb::tab_enabled(OptionTab tab) const {
  return tabs_enabled_[static_cast<size_t>(tab)];
}

// ---- Start-up ------------------------------------------------------------------------------

void SettingsWeb::setup_traces() {
  if (traces_attached_) return;
  traces_attached_ = true;
  // Wraps a handler so that it can be muted by setting name without unsubscribing. The lambda
  // outlives this call, hence its own copy of the key.
  const auto attach = [this](const char* name, void (SettingsWeb::*handler)()) {
    const std::string key = name;
    const int token = deps_.settings.at(key).subscribe([this, key, handler](Setting&) {
      // Looked up at each write, not at attach time. A name absent from the table counts as
      // attached, and find adds no entry.
      const auto it = detached_.find(key);
      if (it != detached_.end() && it->second) return;
      (this->*handler)();
    });
    subscriptions_.emplace_back(key, token);
  };
  attach("video_preset", &SettingsWeb::apply_video_preset);
  attach("hardware_target", &SettingsWeb::update_encoder_from_hardware_target);
  // `auto_crf` and `video_rate_mode` are attached here and again to mark_custom_quality below, so
  // a hand edit of either flips both the video preset and the quality preset.
  for (const char* name : {"output_format", "encoder", "framerate", "auto_crf", "video_rate_mode"})
    attach(name, &SettingsWeb::mark_custom_preset);
  attach("resolution", &SettingsWeb::on_resolution_change);
  attach("preset", &SettingsWeb::on_speed_change);
  attach("dest_folder", &SettingsWeb::on_default_output_changed);
  attach("quality_preset", &SettingsWeb::on_quality_preset_change);
  attach("hdr_mode", &SettingsWeb::on_hdr_mode_change);
  attach("audio_policy", &SettingsWeb::on_audio_policy_change);
  attach("audio_only", &SettingsWeb::on_audio_only_change);
  attach("preserve_aspect_ratio", &SettingsWeb::recalculate_quality_rates);
  for (const char* name : {"quality", "auto_crf", "video_rate_mode", "video_bitrate_kbps",
                           "video_maxrate_kbps", "video_bufsize_kbps"})
    attach(name, &SettingsWeb::mark_custom_quality);
  for (const char* name : {"audio_codec", "audio_bitrate", "sample_rate", "audio_channels",
                           "normalize_audio", "audio_volume"})
    attach(name, &SettingsWeb::mark_custom_audio);
  for (const char* name : {"delete_input_file", "delete_original", "keep_only_if_smaller"})
    attach(name, &SettingsWeb::refresh_output_rule_controls);
  // The two observables start as false; this call picks up delete options or "Keep only if
  // smaller" that were already on.
  refresh_output_rule_controls();
  // Outside `attach`: a video preset detaches the encoder's handlers while it writes it, and the
  // note must follow every encoder all the same.
  const int token =
      deps_.settings.at(setting::encoder).subscribe([this](Setting&) { refresh_hardware_hint(); });
  subscriptions_.emplace_back("encoder", token);
}

void SettingsWeb::run_startup_sequence(bool check_encoders) {
  // The speed list the window is built with: the current encoder's, without touching `preset`
  // (the hardware target does not run at start-up, so the defaults stand).
  speed_choices.set(
      deps_.encoder_presets.available_encoder_speeds(deps_.settings.get(setting::encoder)));
  // The handlers are attached first, so settings written by the three calls below cascade as they
  // do later. Those calls bring the derived state in line with values restored earlier.
  setup_traces();
  on_quality_preset_change();
  on_audio_policy_change();
  on_audio_only_change();
  // Needed although on_quality_preset_change came first: for a quality name without a preset,
  // recalculate_quality_rates returns before it refreshes the rate controls.
  refresh_video_rate_controls();
  if (check_encoders) check_encoder_support();
}

void SettingsWeb::check_encoder_support() {
  const EncoderSupportReport report =
      probe_encoder_support(deps_.encoder_presets.ffmpeg_path(), deps_.settings.os());
  report_encoder_support(report, deps_.logs, deps_.settings.os());
  set_hardware_availability(report.families);
}

void SettingsWeb::set_hardware_availability(const std::vector<HardwareAvailability>& families) {
  // Built afresh and set as a whole, so a target that was unavailable in an earlier check
  // disappears once it runs.
  std::map<std::string, std::string> unavailable;
  for (const HardwareAvailability& family : families) {
    // A family ffmpeg does not offer is left out: the list names only targets that are offered but
    // fail to run.
    if (!family.offered || family.runs) continue;
    // The " (" put before the detail is the mark at which refresh_hardware_hint cuts. Reason "no
    // device" with detail "exit 1" is stored as "no device (exit 1)" and shown as "no device".
    unavailable[family.target] =
        family.reason + (family.detail.empty() ? "" : " (" + family.detail + ")");
  }
  unavailable_targets.set(std::move(unavailable));
  refresh_hardware_hint();
}

void SettingsWeb::refresh_hardware_hint() {
  const std::map<std::string, std::string>& unavailable = unavailable_targets.value();
  if (unavailable.empty()) {
    hardware_hint.set("");
    return;
  }
  std::string text;
  // The warning follows the current encoder, not the `hardware_target` setting, because the
  // encoder can be changed on its own.
  const std::string chosen = hardware_target_of_encoder(deps_.settings.get(setting::encoder));
  if (unavailable.count(chosen))
    text = "⚠️ The chosen encoder cannot run on this computer; encodes with it will fail. ";
  text += "Not available here:";
  bool first = true;
  for (const auto& [target, reason] : unavailable) {
    // The short reason only; the whole of it is in the Status Log.
    const std::string plain = reason.substr(0, reason.find(" ("));
    // The map is sorted, so targets appear in name order. Targets A and B give "Not available
    // here: A (no driver); B (no device)."
    text += (first ? " " : "; ") + target + " (" + plain + ")";
    first = false;
  }
  hardware_hint.set(text + ".");
}

// ---- What the window triggers --------------------------------------------------------------

void SettingsWeb::on_encoder_change() {
  // The speed list comes first, because the recalculation takes a snapshot of the settings and
  // should see a speed that belongs to the new encoder.
  speed_choices.set(deps_.encoder_presets.update_available_presets(
      deps_.settings, deps_.settings.get(setting::encoder)));
  recalculate_quality_rates();
  // Covers a quality choice without a preset, for which the line above updates only the hint.
  refresh_video_rate_controls();
}

void SettingsWeb::update_quality_label() { refresh_crf_controls(); }

void SettingsWeb::on_auto_crf_toggle() {
  // With automatic CRF just switched off nothing is written, and only the slider state and the
  // label change.
  refresh_crf_controls(nullptr, std::nullopt, std::nullopt, /*force=*/true);
}

void SettingsWeb::on_sdr_to_hdr10_change() {
  // One way only: switching the expansion off leaves `force_10bit` as it is. No web handler
  // listens to `force_10bit`, so the hint is refreshed here.
  if (deps_.settings.get(setting::sdr_to_hdr10)) deps_.settings.at(setting::force_10bit).set(true);
  update_smart_preset_hint();
}

bool SettingsWeb::browse_dest(const std::function<std::optional<std::string>()>& choose_folder) {
  if (!choose_folder) return false;
  const std::optional<std::string> folder = choose_folder();
  if (!folder || folder->empty()) return false;
  // Once the traces are attached, this write also runs on_default_output_changed, which saves the
  // queue state.
  deps_.settings.at(setting::dest_folder).set(*folder);
  return true;
}

std::optional<std::string> SettingsWeb::apply_user_change(std::string_view setting,
                                                          std::string_view text) {
  // The speed list offers only the current encoder's speeds, in their own spelling ("p4" picks
  // "P4", as the list keeps a speed when the encoder changes).
  std::string value(text);
  // With an empty speed list this check is skipped and set_from_text alone judges the value.
  if (setting == "preset" && !speed_choices.value().empty()) {
    const std::vector<std::string>& choices = speed_choices.value();
    const auto offered = std::find_if(choices.begin(), choices.end(), [&](const std::string& c) {
      return rv::lower_ascii(c) == rv::lower_ascii(text);
    });
    if (offered == choices.end()) {
      std::string listed;
      for (const auto& choice : choices) listed += (listed.empty() ? "\"" : ", \"") + choice + "\"";
      return "'" + value + "' is not a speed of " + deps_.settings.get(setting::encoder) +
             " (choose one of " + listed + ")";
    }
    value = *offered;
  }
  // A rejected value returns before any control handler runs. An accepted one has already run the
  // subscribed handlers: a new encoder has flipped the video preset to "Custom" before
  // on_encoder_change rebuilds the speeds.
  if (auto error = deps_.settings.set_from_text(setting, value)) return error;
  if (setting == "encoder") {
    on_encoder_change();
  } else if (setting == "quality") {
    update_quality_label();
  } else if (setting == "auto_crf") {
    on_auto_crf_toggle();
  } else if (setting == "force_10bit") {
    update_smart_preset_hint();
  } else if (setting == "sdr_to_hdr10") {
    on_sdr_to_hdr10_change();
  }
  return std::nullopt;
}

// ---- Video presets and the hardware target --------------------------------------------------

void SettingsWeb::apply_video_preset() {
  Settings& s = deps_.settings;
  const std::string name = s.get(setting::video_preset);
  const std::optional<VideoPresetTarget> target = find_video_preset(name, s.os());
  if (!target) return;  // "Custom", or a name outside the table: nothing changes

  // Held to the end of the function, longer than the muting below. `video_rate_mode` is not among
  // the muted names, so its write still runs mark_custom_preset and mark_custom_quality, which
  // would otherwise flip both presets to "Custom".
  FlagGuard suppress(suppress_custom_detection_, true);
  static const char* const kWritten[] = {"hardware_target", "encoder",       "resolution",
                                         "framerate",       "output_format", "preset"};
  {
    // The six settings' web handlers stay quiet while they are written; bound controls still
    // see every write.
    struct Detach {
      std::map<std::string, bool, std::less<>>& detached;
      explicit Detach(std::map<std::string, bool, std::less<>>& d) : detached(d) {
        for (const char* n : kWritten) detached[n] = true;
      }
      // Runs on an exception too, so a failed write cannot leave the names muted. It sets false
      // and does not restore an earlier state, so this muting does not nest.
      ~Detach() {
        for (const char* n : kWritten) detached[n] = false;
      }
    } detach(detached_);
    // Muted because its handler, update_encoder_from_hardware_target, would write `video_preset`
    // and start this function again.
    s.at(setting::hardware_target).set(target->hardware_target);
    // Done here because the muted hardware target handler, which normally sets it, does not run.
    s.at(setting::gpu_decode_scale).set(hardware_target_decodes_on_gpu(target->hardware_target));
    s.at(setting::encoder).set(target->encoder);
    s.at(setting::resolution).set(target->resolution);
    s.at(setting::framerate).set(std::string("Original"));
    s.at(setting::video_rate_mode).set(std::string("Auto"));
    s.at(setting::output_format).set(std::string("mp4"));
    // Stays inside the muted block because `preset` may change with the list, and its handler
    // would recalculate the rates too early.
    speed_choices.set(deps_.encoder_presets.update_available_presets(s, target->encoder));
  }
  s.at(setting::video_preset).set(name);
  // The muted resolution and speed handlers skipped their recalculation; this does it once, with
  // the whole preset in place.
  recalculate_quality_rates();
  refresh_video_rate_controls();
}

void SettingsWeb::update_encoder_from_hardware_target() {
  Settings& s = deps_.settings;
  const std::string target = s.get(setting::hardware_target);
  // Comes before the early return, so a target without a preset of its own still updates GPU
  // decoding.
  s.at(setting::gpu_decode_scale).set(hardware_target_decodes_on_gpu(target));
  const std::optional<std::string> preset = hardware_target_preset(target);
  if (!preset) return;
  suppress_custom_detection_ = true;
  try {
    s.at(setting::video_preset).set(*preset);
    // With traces attached the write above already runs this; the direct call makes the preset
    // apply without them as well.
    apply_video_preset();
  } catch (...) {
    suppress_custom_detection_ = false;
    throw;
  }
  suppress_custom_detection_ = false;
  // The flag can be down by now: recalculate_quality_rates raises its own guard around the
  // settings it writes.
  on_quality_preset_change();
}

// ---- Custom detection ------------------------------------------------------------------------

void SettingsWeb::mark_custom_preset() {
  // Ahead of the suppression check, so the rate controls follow the new values during a cascade
  // too.
  refresh_video_rate_controls();
  if (suppress_custom_detection_) return;
  Setting& preset = deps_.settings.at(setting::video_preset);
  if (preset.text() != "Custom") preset.set(std::string("Custom"));
}

void SettingsWeb::mark_custom_quality() {
  if (suppress_custom_detection_) return;
  Setting& preset = deps_.settings.at(setting::quality_preset);
  // Writing "Custom" runs recalculate_quality_rates, which derives rates only for names
  // find_quality_preset knows, so the value the user just typed is kept.
  if (preset.text() != "Custom") preset.set(std::string("Custom"));
}

void SettingsWeb::mark_custom_audio() {
  // Without the second flag a policy would undo itself: "Preserve" writes `audio_codec` as "copy",
  // and that write would turn the policy into "Custom".
  if (suppress_custom_detection_ || applying_audio_policy_) return;
  Setting& policy = deps_.settings.at(setting::audio_policy);
  if (policy.text() != "Custom") policy.set(std::string("Custom"));
}

// The speed is part of the plan snapshot from which the rates are decided, so a new speed means
// new rates under a named quality preset.
void SettingsWeb::on_speed_change() {
  mark_custom_preset();
  recalculate_quality_rates();
}

void SettingsWeb::on_resolution_change() {
  mark_custom_preset();
  recalculate_quality_rates();
}

void SettingsWeb::on_quality_preset_change() { recalculate_quality_rates(); }

// ---- Quality rates and the CRF controls ------------------------------------------------------

void SettingsWeb::recalculate_quality_rates() {
  Settings& s = deps_.settings;
  const std::string quality = s.get(setting::quality_preset);
  // Without a named preset the rates belong to the user and only the hint changes. The rate
  // controls are not refreshed on this path; callers that need them do it themselves.
  if (find_quality_preset(quality) == nullptr) {
    update_smart_preset_hint();
    return;
  }
  // What the encode would decide for the preview source, written back to the rate controls.
  const ProbeRecord probe = deps_.preview.preset_preview_probe();
  const EncodeDecisions decided = decide_encode(EncodePlan::snapshot(s), probe, "");
  if (decided.quality) {
    // The writes below trigger mark_custom_quality and mark_custom_preset, which without this
    // would replace the preset being applied.
    FlagGuard suppress(suppress_custom_detection_, true);
    s.set(setting::quality, decided.plan.crf);
    // Must come before `video_rate_mode`: that write reaches refresh_crf_controls, which with
    // automatic CRF still on could replace the CRF just derived.
    s.set(setting::auto_crf, false);
    s.set(setting::video_bitrate_kbps, decided.plan.video_bitrate_kbps);
    s.set(setting::video_maxrate_kbps, decided.plan.video_maxrate_kbps);
    s.set(setting::video_bufsize_kbps, decided.plan.video_bufsize_kbps);
    s.set(setting::video_rate_mode, decided.plan.video_rate_mode);
  }
  refresh_video_rate_controls();
  update_smart_preset_hint();
}

void SettingsWeb::refresh_video_rate_controls() {
  const Settings& s = deps_.settings;
  const ProbeRecord probe = deps_.preview.preset_preview_probe();
  const RatePlan plan = get_video_rate_plan(EncodePlan::snapshot(s), probe);
  // Shows the automatic figures in "Custom" mode too, so they can be compared with the typed ones:
  // 8000, 12000 and 16000 give "Auto BR/Max/Buf: 8000/12000/16000 kbps".
  video_rate_hint.set("Auto BR/Max/Buf: " + std::to_string(plan.automatic.br) + "/" +
                      std::to_string(plan.automatic.max) + "/" +
                      std::to_string(plan.automatic.buf) + " kbps");
  rate_entries_enabled.set(s.get(setting::video_rate_mode) == "Custom");
  // Hands on the probe already taken, which spares a second look at the preview source.
  refresh_crf_controls(&probe);
}

void SettingsWeb::refresh_crf_controls(const ProbeRecord* probe_record,
                                       std::optional<std::string> resolution,
                                       std::optional<std::string> encoder, bool force) {
  Settings& s = deps_.settings;
  const std::string chosen_encoder = encoder ? *encoder : s.get(setting::encoder);
  // A hardware encoder or custom rates are steered by bitrate, so the CRF has no say: no
  // recommendation is written and the slider is off.
  const bool bitrate_control =
      is_hardware_encoder_name(chosen_encoder) || s.get(setting::video_rate_mode) == "Custom";
  const bool automatic = s.get(setting::auto_crf);
  if (automatic && !bitrate_control) {
    // Declared outside the inner block because probe_record may point to it until the
    // recommendation is computed.
    ProbeRecord preview;
    if (probe_record == nullptr) {
      preview = deps_.preview.preset_preview_probe();
      probe_record = &preview;
    }
    const int crf =
        get_recommended_crf(*probe_record, resolution ? *resolution : s.get(setting::resolution),
                            chosen_encoder, s.get(setting::preserve_aspect_ratio));
    Setting& quality = s.at(setting::quality);
    // Writing `quality` runs mark_custom_quality, which outside a suppressed cascade flips the
    // quality preset; an unchanged CRF is therefore not written again.
    if (force || quality.integer() != crf) quality.set(static_cast<long long>(crf));
  }
  crf_slider_enabled.set(!bitrate_control && !automatic);
  if (bitrate_control) {
    quality_label.set("n/a (bitrate control)");
  } else {
    // Read after the possible write above, so the label shows the new value: a recommended 20
    // appears as "20 auto".
    quality_label.set(std::to_string(s.get(setting::quality)) + (automatic ? " auto" : ""));
  }
}

// ---- HDR, audio, audio only, Default Output --------------------------------------------------

void SettingsWeb::on_hdr_mode_change() {
  Setting& mode = deps_.settings.at(setting::hdr_mode);
  // "Preserve Source" is the only value that stays. The write runs this handler again, and that
  // inner run finds the value in place and writes nothing, so the recursion ends.
  if (mode.text() != "Preserve Source") mode.set(std::string("Preserve Source"));
  update_smart_preset_hint();
}

void SettingsWeb::on_audio_policy_change() {
  Settings& s = deps_.settings;
  const std::string policy = normalize_audio_policy(s.get(setting::audio_policy));
  const ProbeRecord probe = deps_.preview.preset_preview_probe();
  const json* first = first_audio_stream(probe);
  // The stream's own count wins, then the probe's summary, and stereo stands in when neither is
  // positive.
  long long channels = 2;
  if (first != nullptr && rv::positive_int(*first, "channels") > 0) {
    channels = rv::positive_int(*first, "channels");
  } else if (probe.audio_channels > 0) {
    channels = probe.audio_channels;
  }
  {
    // Covers the codec, bitrate, channel and sample rate writes, each of which runs
    // mark_custom_audio.
    FlagGuard applying(applying_audio_policy_, true);
    if (policy == "Preserve") {
      s.at(setting::audio_codec).set(std::string("copy"));
      s.at(setting::audio_channels).set(std::string("Original"));
    } else if (policy == "Compatible") {
      const std::optional<std::string> codec =
          first ? rv::member_text(*first, "codec_name") : std::nullopt;
      // Copying needs a known codec name that fits the output container chosen at this moment; an
      // absent or blank name falls back to AAC.
      const bool copy = codec && !rv::trim(*codec).empty() &&
                        is_compatible_audio_codec(rv::trim(*codec), s.get(setting::output_format));
      s.at(setting::audio_codec).set(std::string(copy ? "copy" : "aac"));
      // The bitrate is set even when tracks are copied. Six channels give "384k" here and "256k"
      // under "Compact"; stereo gives "256k" and "128k".
      s.at(setting::audio_bitrate).set(std::string(channels <= 2 ? "256k" : "384k"));
      s.at(setting::audio_channels).set(std::string("Original"));
    } else if (policy == "Compact") {
      s.at(setting::audio_codec).set(std::string("aac"));
      s.at(setting::audio_bitrate).set(std::string(channels <= 2 ? "128k" : "256k"));
      s.at(setting::audio_channels).set(std::string("Original"));
    }
    if (first != nullptr) {
      if (auto rate = stream_number_text(*first, "sample_rate"))
        s.at(setting::sample_rate).set(*rate);
    }
  }
  const bool custom = policy == "Custom";
  audio_details_enabled.set(custom);
  normalize_audio_enabled.set(custom);
  // Last, because the audio hint quotes the codec and bitrate written above.
  update_smart_preset_hint();
}

void SettingsWeb::on_audio_only_change() {
  const bool audio_only = deps_.settings.get(setting::audio_only);
  for (OptionTab tab : {OptionTab::Trim, OptionTab::Skips, OptionTab::Video, OptionTab::Upscale,
                        OptionTab::Subtitles})
    tab_enabled(tab).set(!audio_only);
  if (audio_only) {
    // Removing the audio would leave an audio-only output empty. Leaving "Audio only" frees the
    // control again but does not bring the earlier choice back.
    deps_.settings.at(setting::remove_audio).set(false);
    remove_audio_enabled.set(false);
    tab_to_front.fire(OptionTab::Audio);
  } else {
    remove_audio_enabled.set(true);
  }
}

void SettingsWeb::on_default_output_changed() {
  // Calling an empty std::function throws, so the optional callback is tested first.
  if (deps_.save_queue_state) deps_.save_queue_state();
}

void SettingsWeb::refresh_output_rule_controls() {
  const Settings& s = deps_.settings;
  // Either delete option is enough to make the full decode check usable.
  full_decode_enabled.set(s.get(setting::delete_input_file) || s.get(setting::delete_original));
  min_saving_enabled.set(s.get(setting::keep_only_if_smaller));
}

// ---- Hints -----------------------------------------------------------------------------------

void SettingsWeb::update_smart_preset_hint() {
  const Settings& s = deps_.settings;
  const std::string encoder = s.get(setting::encoder);
  const std::string quality = s.get(setting::quality_preset);
  const std::string speed_choice = s.get(setting::preset);
  std::string speed = speed_choice;
  if (rv::folded(speed_choice) == "auto") {
    const std::string automatic = automatic_encoder_speed(encoder, quality);
    // Shows what the automatic choice comes to: "Auto" resolving to "p5" reads "Auto→P5". With no
    // known automatic speed the word stands alone.
    if (!automatic.empty()) speed += "→" + upper_ascii(automatic);
  }
  const EncoderSpeed resolved = resolve_encoder_speed(encoder, speed_choice, quality);
  // A named quality preset or a hardware encoder is described by its bitrates, such as "8000k
  // target, 12000k max"; other cases show the CRF, such as "CRF 22".
  const std::string rates =
      (find_quality_preset(quality) != nullptr || is_hardware_encoder_name(encoder))
          ? s.get(setting::video_bitrate_kbps) + "k target, " + s.get(setting::video_maxrate_kbps) +
                "k max"
          : "CRF " + std::to_string(s.get(setting::quality));
  smart_preset_hint.set(
      "Applies: " + s.get(setting::resolution) + ", speed " + speed + " (" +
      two_decimals(resolved.factor) + "×), " + rates + ", " +
      (s.get(setting::force_10bit) ? "10-bit minimum" : "source bit depth") + ", " +
      (s.get(setting::sdr_to_hdr10) ? "SDR→HDR10 enabled" : "source HDR preserved"));

  const std::string policy = s.get(setting::audio_policy);
  std::string hint;
  // Compares the stored labels themselves, not the normalized names on_audio_policy_change works
  // with, so a reworded label must be changed here too. A text that matches none is shown as it
  // stands.
  if (policy == "Copy Original Tracks") {
    hint = "Copies every audio track without quality loss or size reduction.";
  } else if (policy == "Auto — Copy if Compatible") {
    hint = "Copies compatible tracks; otherwise uses " + upper_ascii(s.get(setting::audio_codec)) +
           " at " + s.get(setting::audio_bitrate) + " with original channels.";
  } else if (policy == "Compress Audio") {
    hint = "Re-encodes tracks as AAC at " + s.get(setting::audio_bitrate) +
           " with original channels for smaller files.";
  } else if (policy == "Custom") {
    hint =
        "Uses the codec, bitrate, sample-rate, channel, volume, and normalization settings "
        "below.";
  } else {
    hint = policy;
  }
  audio_policy_hint.set(hint);
}

}  // namespace trevana
