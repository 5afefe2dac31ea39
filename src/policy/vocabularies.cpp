/*
 * Translates setting values between display labels, earlier labels and internal values, and turns
 * a channel choice into a number for ffmpeg. Each JSON overload first converts the stored value to
 * text and then calls the text version, so the rules exist once. Text that matches no label passes
 * through the HDR and audio policy normalisers unchanged.
 */
#include "policy/vocabularies.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "app/text_util.h"

namespace trevana {

namespace {

// The text of a stored value: null -> "" (absent), a string -> itself, anything else -> its JSON
// text.
std::string stored_text(const nlohmann::ordered_json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for negative values other than EOF, so bytes above 0x7F must
    // become unsigned char first where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::string normalize_hdr_mode(std::string_view value) {
  if (value.empty() || value == HDR_MODE_PRESERVE_LABEL) return std::string(HDR_MODE_PRESERVE);
  // The comparison is exact, including case, so "make sdr" is returned as it stands.
  for (std::string_view legacy : LEGACY_HDR_MODE_LABELS) {
    if (value == legacy) return std::string(HDR_MODE_PRESERVE);
  }
  return std::string(value);
}

std::string normalize_hdr_mode(const nlohmann::ordered_json& value) {
  // The temporary text lives until the end of the full expression, and the result is a string of
  // its own, so the view does not dangle.
  return normalize_hdr_mode(std::string_view(stored_text(value)));
}

std::string normalize_audio_policy(std::string_view value) {
  if (value.empty()) return std::string(AUDIO_POLICY_CUSTOM);
  // Internal values need no test of their own: "Compact" equals no label in either table and
  // reaches the final return unchanged.
  for (const auto& entry : AUDIO_POLICY_CHOICES) {
    if (value == entry.label) return std::string(entry.value);
  }
  for (const auto& entry : LEGACY_AUDIO_POLICY_LABELS) {
    if (value == entry.label) return std::string(entry.value);
  }
  return std::string(value);
}

std::string normalize_audio_policy(const nlohmann::ordered_json& value) {
  return normalize_audio_policy(std::string_view(stored_text(value)));
}

std::string audio_policy_label(std::string_view value) {
  // Normalising first lets earlier labels find their current one: "Smaller File" becomes
  // "Compact", whose label is "Compress Audio".
  const std::string internal = normalize_audio_policy(value);
  for (const auto& entry : AUDIO_POLICY_CHOICES) {
    if (internal == entry.value) return std::string(entry.label);
  }
  return std::string(value);
}

std::string audio_policy_label(const nlohmann::ordered_json& value) {
  return audio_policy_label(std::string_view(stored_text(value)));
}

std::string normalize_audio_channel_label(std::string_view value) {
  const std::string_view text = trim(value);
  if (text.empty() || equals_ignoring_case(text, "original"))
    return std::string(AUDIO_CHANNELS_ORIGINAL);
  // resolve_audio_channel_option does the reverse, so the label "5.1" and a stored 6 lead to the
  // same channel count.
  if (text == "6") return "5.1";
  return std::string(text);
}

std::string normalize_audio_channel_label(const nlohmann::ordered_json& value) {
  return normalize_audio_channel_label(std::string_view(stored_text(value)));
}

std::optional<std::string> resolve_audio_channel_option(std::string_view value) {
  const std::string_view text = trim(value);
  if (text.empty() || equals_ignoring_case(text, "original")) return std::nullopt;
  // This must come before the digit scan, which would stop at the dot and give "5".
  if (text == "5.1") return "6";
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t start = 0;
  while (start < text.size() && !is_digit(text[start])) ++start;
  // A text without digits, such as "stereo", keeps the source's channels, while "2 ch" gives "2".
  if (start == text.size()) return std::nullopt;
  size_t end = start;
  while (end < text.size() && is_digit(text[end])) ++end;
  return std::string(text.substr(start, end - start));
}

std::optional<std::string> resolve_audio_channel_option(const nlohmann::ordered_json& value) {
  return resolve_audio_channel_option(std::string_view(stored_text(value)));
}

}  // namespace trevana
