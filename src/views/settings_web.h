// The settings web: how the settings of the Options pages react to each other.
//
// Picking a named video preset rewrites the encoder, resolution and container; a hardware target
// applies that target's 1080p preset; a named quality preset derives the CRF and the bitrate caps
// from the preview source; an audio policy fills in and locks the detailed audio controls; editing
// a detail by hand flips the governing preset back to "Custom". The web attaches its handlers to
// the settings (setup_traces) and runs them on every write, whoever writes: a control bound to the
// setting, a restored plan, another handler, or the command line.
//
// What the controls show besides the setting values (enabled states, the CRF label, the speed
// list, the hints, the option tabs) is held here as observable values, so the window binds to them
// exactly as it binds to settings. A few handlers belong to a control rather than to a setting
// (the user picking an encoder, moving the CRF slider, toggling "Auto", "10-bit" or "SDR to
// HDR10"): the window calls them after the control has written its setting; apply_user_change does
// both for a change that arrives as text (the command line).
//
// Two flags keep cascades from being taken as user edits: while `suppress_custom_detection` is set
// no preset is flipped to "Custom"; while `applying_audio_policy` is set the audio policy is not.
//
// Threads: the UI thread only, like the settings. check_encoder_support and the first use of a QSV
// or VAAPI encoder run ffmpeg and block for it. Handlers do not throw for odd setting values.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/probe_record.h"
#include "views/encoder_support.h"
#include "views/observable.h"

namespace trevana {

class ActivityLog;
class EncoderPresets;
class PreviewSource;
class Settings;

// The pages of the Options view, in display order.
enum class OptionTab { Video, Upscale, Audio, Subtitles, Trim, Delay, Naming, Skips, Cleanup };
inline constexpr std::array<OptionTab, 9> OPTION_TABS = {
    OptionTab::Video, OptionTab::Upscale, OptionTab::Audio, OptionTab::Subtitles, OptionTab::Trim,
    OptionTab::Delay, OptionTab::Naming,  OptionTab::Skips, OptionTab::Cleanup};
// The page title: "Video", "Upscale", "Audio", "Subtitles", "Trim", "Delay", "Naming", "Skips",
// "Cleanup".
std::string_view option_tab_title(OptionTab tab);

struct SettingsWebDependencies {
  Settings& settings;  // the operating system of its encoder choices decides the AMD encoders
  ActivityLog& logs;
  EncoderPresets& encoder_presets;  // speed lists (and ffmpeg's path for check_encoder_support)
  PreviewSource& preview;
  // Saves the queue state file, which holds the Default Output: called on every write of
  // `dest_folder`. May be empty (nothing is saved).
  std::function<void()> save_queue_state;
};

class SettingsWeb {
 public:
  // Every reference must outlive the web. Nothing is attached until setup_traces.
  explicit SettingsWeb(SettingsWebDependencies deps);
  ~SettingsWeb();
  SettingsWeb(const SettingsWeb&) = delete;
  SettingsWeb& operator=(const SettingsWeb&) = delete;

  // ---- Start-up ----------------------------------------------------------------------------

  // Attaches the handlers of the trigger table to the settings. Once; later calls do nothing.
  void setup_traces();
  // The start-up sequence after the window is built and the saved queue is restored:
  // setup_traces, then on_quality_preset_change, on_audio_policy_change, on_audio_only_change,
  // refresh_video_rate_controls and, when `check_encoders`, check_encoder_support.
  void run_startup_sequence(bool check_encoders = true);
  // Which hardware encoders ffmpeg offers and which of them can run here, on the calling thread
  // (it blocks while ffmpeg runs): the status lines, and the availability below.
  void check_encoder_support();
  // What the encoder check found: the Hardware Targets that cannot run here are marked with their
  // reasons (unavailable_targets, hardware_hint). UI thread.
  void set_hardware_availability(const std::vector<HardwareAvailability>& families);

  // ---- What the window triggers ------------------------------------------------------------

  // The user selected an entry in the Encoder list (after `encoder` was written).
  void on_encoder_change();
  // The CRF slider moved (after `quality` was written).
  void update_quality_label();
  // "Auto" beside the CRF slider toggled (after `auto_crf` was written).
  void on_auto_crf_toggle();
  // "Use at least 10-bit output" toggled: refreshes the preset hint.
  void update_smart_preset_hint();
  // "Expand SDR sources to HDR10" toggled: switching it on also switches `force_10bit` on.
  void on_sdr_to_hdr10_change();
  // "Pick" beside "Default Output": `choose_folder` is the host's folder chooser (nothing when
  // cancelled); a chosen folder is written to `dest_folder`. Returns true when one was chosen.
  bool browse_dest(const std::function<std::optional<std::string>()>& choose_folder);

  // A change made in the window, arriving as text: the setting is set from the text (by its kind
  // and the values its control offers) and the control's own handler above runs, as when the user
  // changes the control. Returns an explanation when the name is unknown or the value does not fit
  // (nothing is changed then).
  std::optional<std::string> apply_user_change(std::string_view setting, std::string_view text);

  // ---- Observable state of the controls ------------------------------------------------------

  // The CRF slider: enabled only without bitrate control and with "Auto" off.
  Observable<bool> crf_slider_enabled{false};
  // The label beside the slider: the CRF, " auto" appended under automatic CRF, or
  // "n/a (bitrate control)".
  Observable<std::string> quality_label;
  // The Bitrate, Maxrate and Bufsize entries: enabled only when `video_rate_mode` is "Custom".
  Observable<bool> rate_entries_enabled{false};
  // The choices of the Encoder Speed / Efficiency list for the current encoder.
  Observable<std::vector<std::string>> speed_choices;
  // "Auto BR/Max/Buf: {bitrate}/{maxrate}/{bufsize} kbps" above the rate entries.
  Observable<std::string> video_rate_hint;
  // The hint under the quality preset and the one under the audio policy.
  Observable<std::string> smart_preset_hint;
  Observable<std::string> audio_policy_hint;
  // The audio Bitrate, Codec, Sample Rate, Channels and Volume lists: usable only under the
  // "Custom" audio policy; "Normalize Volume" likewise.
  Observable<bool> audio_details_enabled{true};
  Observable<bool> normalize_audio_enabled{true};
  // "Remove Audio": disabled while "Audio only" is on.
  Observable<bool> remove_audio_enabled{true};
  // "Decode the whole output first": only a delete option acts on it, so it is usable while one
  // is on.
  Observable<bool> full_decode_enabled{false};
  // The "Minimum saving" entry of "Keep only if smaller": usable while that is on.
  Observable<bool> min_saving_enabled{false};

  // The Hardware Targets that cannot run on this computer, each with its reason (empty until the
  // encoder check has run, and when every offered family runs).
  Observable<std::map<std::string, std::string>> unavailable_targets;
  // The note under the Hardware Target: which targets cannot run here and why, led by a warning
  // when the chosen encoder is one of them; "" when all can.
  Observable<std::string> hardware_hint;

  // Whether an option tab is usable (all are, except five while "Audio only" is on).
  Observable<bool>& tab_enabled(OptionTab tab);
  const Observable<bool>& tab_enabled(OptionTab tab) const;
  // Asks the window to bring a tab to the front (the Audio tab when "Audio only" is switched on).
  Event<OptionTab> tab_to_front;

  // ---- The handlers (run by the settings' writes; public for the window and the tests) --------

  void apply_video_preset();
  void update_encoder_from_hardware_target();
  void mark_custom_preset();
  void mark_custom_quality();
  void mark_custom_audio();
  void on_speed_change();
  void on_resolution_change();
  void on_quality_preset_change();
  void recalculate_quality_rates();
  void refresh_video_rate_controls();
  // Optional probe record, resolution and encoder (the preview source and the live settings when
  // absent); `force` writes the recommended CRF even when `quality` already holds it.
  void refresh_crf_controls(const ProbeRecord* probe_record = nullptr,
                            std::optional<std::string> resolution = std::nullopt,
                            std::optional<std::string> encoder = std::nullopt, bool force = false);
  void on_hdr_mode_change();
  void on_audio_policy_change();
  void on_audio_only_change();
  void on_default_output_changed();
  // A delete option or "Keep only if smaller" changed: the controls that depend on them follow.
  void refresh_output_rule_controls();

  bool suppress_custom_detection() const { return suppress_custom_detection_; }
  bool applying_audio_policy() const { return applying_audio_policy_; }

 private:
  SettingsWebDependencies deps_;
  std::array<Observable<bool>, OPTION_TABS.size()> tabs_enabled_;
  bool suppress_custom_detection_ = false;
  bool applying_audio_policy_ = false;
  bool traces_attached_ = false;
  // Settings whose web handlers are detached while a video preset writes them.
  std::map<std::string, bool, std::less<>> detached_;
  void refresh_hardware_hint();

  std::vector<std::pair<std::string, int>> subscriptions_;  // setting name, token
};

}  // namespace trevana
