// The small vocabularies of the settings: HDR mode, audio policy and audio channels.
//
// Settings hold display labels; encode plans hold internal values. The normalisers accept either,
// plus the labels that earlier versions stored, so that old state files and plans keep working.
// Pure functions of their argument: safe on any thread.
//
// Every function takes the value as text (an empty text counts as absent) or as a stored JSON value
// (null counts as absent, a string is its text, any other value is read as its JSON text, so a
// stored 6 and "6" mean the same).
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace trevana {

// A display label and the internal value it stands for.
struct VocabularyEntry {
  std::string_view label;
  std::string_view value;
};

// ---- HDR mode -------------------------------------------------------------------------------

inline constexpr std::string_view HDR_MODE_PRESERVE = "Preserve";
inline constexpr std::string_view HDR_MODE_PRESERVE_LABEL = "Preserve Source";
// Values an encode plan may carry besides "Preserve". The first two come from stored plans; the
// last two are set by the encode job for the rest of an encode that keeps dynamic HDR, and become
// "Preserve" again when such a plan is normalised.
inline constexpr std::string_view HDR_MODE_STRICT_PRESERVE = "Strict preserve";
inline constexpr std::string_view HDR_MODE_HDR10_FALLBACK = "HDR10 fallback";
inline constexpr std::string_view HDR_MODE_HDR10_PLUS = "HDR10+";
inline constexpr std::string_view HDR_MODE_DOLBY_VISION = "Dolby Vision 8.1";

// The choices the settings offer, in display order.
inline constexpr std::array<VocabularyEntry, 1> HDR_MODE_CHOICES = {{
    {HDR_MODE_PRESERVE_LABEL, HDR_MODE_PRESERVE},
}};

// Labels of earlier versions; all of them now mean "Preserve".
inline constexpr std::array<std::string_view, 9> LEGACY_HDR_MODE_LABELS = {
    "Keep Original", "Make SDR", "Make HDR10",          "Convert to SDR",  "Convert to HDR10",
    "Create HDR10+", "HDR10+",   "Create Dolby Vision", "Dolby Vision 8.1"};

// "Preserve Source", an earlier label, or an absent/empty value -> "Preserve"; any other text is
// returned unchanged.
std::string normalize_hdr_mode(std::string_view value);
std::string normalize_hdr_mode(const nlohmann::ordered_json& value);
inline std::string normalize_hdr_mode(const char* value) {
  return normalize_hdr_mode(std::string_view(value ? value : ""));
}
inline std::string normalize_hdr_mode(const std::string& value) {
  return normalize_hdr_mode(std::string_view(value));
}

// ---- Audio policy ---------------------------------------------------------------------------

inline constexpr std::string_view AUDIO_POLICY_PRESERVE = "Preserve";
inline constexpr std::string_view AUDIO_POLICY_COMPATIBLE = "Compatible";
inline constexpr std::string_view AUDIO_POLICY_COMPACT = "Compact";
inline constexpr std::string_view AUDIO_POLICY_CUSTOM = "Custom";

inline constexpr std::string_view AUDIO_POLICY_PRESERVE_LABEL = "Copy Original Tracks";
inline constexpr std::string_view AUDIO_POLICY_COMPATIBLE_LABEL =
    "Auto \xE2\x80\x94 Copy if Compatible";  // with an em dash (U+2014)
inline constexpr std::string_view AUDIO_POLICY_COMPACT_LABEL = "Compress Audio";
inline constexpr std::string_view AUDIO_POLICY_CUSTOM_LABEL = "Custom";

// The choices the settings offer, in display order.
inline constexpr std::array<VocabularyEntry, 4> AUDIO_POLICY_CHOICES = {{
    {AUDIO_POLICY_PRESERVE_LABEL, AUDIO_POLICY_PRESERVE},
    {AUDIO_POLICY_COMPATIBLE_LABEL, AUDIO_POLICY_COMPATIBLE},
    {AUDIO_POLICY_COMPACT_LABEL, AUDIO_POLICY_COMPACT},
    {AUDIO_POLICY_CUSTOM_LABEL, AUDIO_POLICY_CUSTOM},
}};

// Labels of earlier versions and the value each now stands for.
inline constexpr std::array<VocabularyEntry, 3> LEGACY_AUDIO_POLICY_LABELS = {{
    {"Keep Original", AUDIO_POLICY_PRESERVE},
    {"Best Compatibility", AUDIO_POLICY_COMPATIBLE},
    {"Smaller File", AUDIO_POLICY_COMPACT},
}};

// A display label or earlier label -> its internal value; absent/empty -> "Custom"; any other text
// (internal values included) is returned unchanged.
std::string normalize_audio_policy(std::string_view value);
std::string normalize_audio_policy(const nlohmann::ordered_json& value);
inline std::string normalize_audio_policy(const char* value) {
  return normalize_audio_policy(std::string_view(value ? value : ""));
}
inline std::string normalize_audio_policy(const std::string& value) {
  return normalize_audio_policy(std::string_view(value));
}

// The display label of the normalised value, or the argument's text when no label has it.
std::string audio_policy_label(std::string_view value);
std::string audio_policy_label(const nlohmann::ordered_json& value);
inline std::string audio_policy_label(const char* value) {
  return audio_policy_label(std::string_view(value ? value : ""));
}
inline std::string audio_policy_label(const std::string& value) {
  return audio_policy_label(std::string_view(value));
}

// ---- Audio channels -------------------------------------------------------------------------

inline constexpr std::string_view AUDIO_CHANNELS_ORIGINAL = "Original";
// The choices the settings offer, in display order.
inline constexpr std::array<std::string_view, 4> AUDIO_CHANNEL_CHOICES = {"Original", "1", "2",
                                                                          "5.1"};

// Trimmed choice: absent/empty/"original" (any case) -> "Original"; "6" -> "5.1"; else the
// trimmed text.
std::string normalize_audio_channel_label(std::string_view value);
std::string normalize_audio_channel_label(const nlohmann::ordered_json& value);
inline std::string normalize_audio_channel_label(const char* value) {
  return normalize_audio_channel_label(std::string_view(value ? value : ""));
}
inline std::string normalize_audio_channel_label(const std::string& value) {
  return normalize_audio_channel_label(std::string_view(value));
}

// The value for ffmpeg's "-ac", or nullopt to keep the source's channels. Trimmed choice:
// absent/empty/"original" (any case) -> nullopt; "5.1" -> "6"; otherwise its first run of digits
// ("7.1" -> "7"), nullopt when it has none.
std::optional<std::string> resolve_audio_channel_option(std::string_view value);
std::optional<std::string> resolve_audio_channel_option(const nlohmann::ordered_json& value);
inline std::optional<std::string> resolve_audio_channel_option(const char* value) {
  return resolve_audio_channel_option(std::string_view(value ? value : ""));
}
inline std::optional<std::string> resolve_audio_channel_option(const std::string& value) {
  return resolve_audio_channel_option(std::string_view(value));
}

}  // namespace trevana
