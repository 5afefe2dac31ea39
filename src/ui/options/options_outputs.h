// What the option pages show besides settings, and what they report besides setting writes: the
// enabled states, texts and lists that the settings web decides, and its entry points for user
// actions. TrevanaWindow fills this from the settings web; every member has a harmless stand-in, so
// a page can be built (and tested) on settings alone.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/binding/bindable.h"

namespace trevana {

struct OptionsOutputs {
  // Enabled states.
  Bindable<bool> quality_slider_enabled = constant(true);
  Bindable<bool> rate_entries_enabled = constant(true);   // Bitrate, Maxrate, Bufsize
  Bindable<bool> audio_details_enabled = constant(true);  // Bitrate, Codec, Sample Rate,
                                                          // Channels, Volume
  Bindable<bool> normalize_audio_enabled = constant(true);
  Bindable<bool> remove_audio_enabled = constant(true);
  Bindable<bool> full_decode_enabled = constant(true);  // while a delete option is on
  Bindable<bool> min_saving_enabled = constant(true);   // while "Keep only if smaller" is on
  // Texts.
  Bindable<std::string> quality_label_text;  // empty get: the page shows the CRF value
  Bindable<std::string> video_rate_hint = constant(std::string());
  Bindable<std::string> smart_preset_hint = constant(std::string());
  Bindable<std::string> audio_policy_hint = constant(std::string());
  // The Hardware Targets that cannot run here (target -> reason), and the note about them.
  Bindable<std::map<std::string, std::string>> unavailable_targets =
      constant(std::map<std::string, std::string>());
  Bindable<std::string> hardware_hint = constant(std::string());
  // The encoder speed list for the current encoder.
  Bindable<std::vector<std::string>> speed_choices;
  // Whether each option tab is usable, by tab index (missing: usable).
  std::vector<Bindable<bool>> tab_enabled;
  // Subscribes to requests to bring a tab (by index) to the front; returns the unsubscribe.
  std::function<std::function<void()>(std::function<void(int)>)> subscribe_tab_to_front;

  // User actions, run after the setting was written.
  std::function<void()> on_encoder_change;         // an entry picked in the Encoder list
  std::function<void()> update_quality_label;      // the CRF slider moved
  std::function<void()> on_auto_crf_toggle;        // "Auto" toggled
  std::function<void()> update_smart_preset_hint;  // "Use at least 10-bit output" toggled
  std::function<void()> on_sdr_to_hdr10_change;    // "Expand SDR sources to HDR10" toggled
};

}  // namespace trevana
