/*
 * Measures bracket depth in one pass over the raw text before the library builds a document. Both
 * parse functions refuse a too deep text on that result alone. They differ in reporting: one
 * rethrows library errors as std::runtime_error, the other returns nothing.
 */
#include "app/json_parse.h"

#include <cstring>
#include <stdexcept>

namespace trevana {

int json_nesting_depth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char c = *p++;
    if (c == '"') {
      // Skip the string: to the next quote that no backslash escapes.
      for (;;) {
        const void* found = std::memchr(p, '"', static_cast<size_t>(end - p));
        if (found == nullptr) return deepest;
        const char* quote = static_cast<const char*>(found);
        // A quote after two backslashes closes the string, after one it does not. The count stops
        // at p, so it cannot reach back past the opening quote.
        size_t backslashes = 0;
        while (quote - backslashes > p &&
               quote[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\')
          ++backslashes;
        p = quote + 1;
        if (backslashes % 2 == 0) break;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) {
        deepest = depth;
        if (deepest > limit) return limit + 1;
      }
    } else if (c == ']' || c == '}') {
      // A stray closer leaves depth at zero, so "]][" still gives 1.
      if (depth > 0) --depth;
    }
  }
  return deepest;
}

nlohmann::ordered_json parse_json_bounded(std::string_view text, int max_depth) {
  if (json_nesting_depth(text, max_depth) > max_depth) {
    throw std::runtime_error("JSON nested deeper than " + std::to_string(max_depth) + " levels");
  }
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(e.what());
  }
}

std::optional<nlohmann::ordered_json> try_parse_json_bounded(std::string_view text, int max_depth) {
  if (json_nesting_depth(text, max_depth) > max_depth) return std::nullopt;
  auto document = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return std::nullopt;
  return document;
}

}  // namespace trevana
