/*
 * Turns the plan's texts into engine and ffmpeg settings, with a fallback for each input so that
 * no label, profile or frame rate is an error.
 */
#include "upscale/ai_models.h"

#include <charconv>

#include "app/text_util.h"

namespace trevana {

AiModel resolve_ai_model(std::string_view label) {
  const std::string_view wanted = trim(label);
  if (wanted.empty()) return AI_MODELS[0];
  // The match is exact, including case and the "×" sign; only surrounding blanks are ignored.
  for (const AiModel& model : AI_MODELS)
    if (model.label == wanted) return model;
  return {{}, "realesrgan-x4plus", 4};
}

std::string normalize_ai_profile(std::string_view profile) {
  std::string text = to_lower_ascii(trim(profile));
  return text.empty() ? std::string("balanced (b)") : text;
}

std::optional<std::string> ai_profile_prefilter(std::string_view profile) {
  const std::string text = normalize_ai_profile(profile);
  // Prefixes are compared, so "Fast (x)" counts as fast.
  if (starts_with(text, "fast")) return std::nullopt;
  if (starts_with(text, "max quality")) return std::string(AI_MAX_QUALITY_PREFILTER);
  return std::string(AI_BALANCED_PREFILTER);
}

std::string ai_image_sequence_rate(const ProbeRecord& probe_record) {
  // The comparison is false for NaN too, so that also becomes 30.
  const double fps = probe_record.fps > 0 ? probe_record.fps : 30.0;
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, fps);
  return std::string(text, result.ptr);
}

}  // namespace trevana
