#include "upscale/ai_models.h"

#include <charconv>
#include <cmath>

#include "app/text_util.h"
#include "policy/record_values.h"

namespace trevana {

AiModel resolve_ai_model(std::string_view label) {
  const std::string_view wanted = trim(label);
  if (wanted.empty()) return AI_MODELS[0];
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
  if (starts_with(text, "fast")) return std::nullopt;
  if (starts_with(text, "max quality")) return std::string(AI_MAX_QUALITY_PREFILTER);
  return std::string(AI_BALANCED_PREFILTER);
}

std::string ai_image_sequence_rate(const nlohmann::ordered_json& probe_record) {
  double fps = 30.0;
  if (probe_record.is_object()) {
    if (auto value = record_values::member_number(probe_record, "fps");
        value && std::isfinite(*value) && *value > 0)
      fps = *value;
  }
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, fps);
  return std::string(text, result.ptr);
}

}  // namespace trevana
