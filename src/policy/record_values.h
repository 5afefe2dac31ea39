// Tolerant reading of values out of probe records, stream objects and stored settings.
//
// Probe records come from ffprobe (which prints many numbers as text), from older state files and
// from callers that leave keys out. The policy rules must never throw on such input, so every
// reader here answers "nothing" for an absent key, a value of the wrong type or text that is not a
// number, and each rule then applies its own default. Pure functions: safe on any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace trevana::record_values {

// ASCII-only case folding and white-space trimming (blanks, tabs, CR, LF, VT, FF).
std::string lower_ascii(std::string_view text);
std::string_view trim(std::string_view text);
// Trimmed and lower-cased, the form in which names are compared.
std::string folded(std::string_view text);

// Reads a whole text as a finite decimal real ("90", "-90.0", "+1e3", " 4 " after trimming).
// Hexadecimal forms, "inf", "nan" and trailing garbage give nothing.
std::optional<double> parse_real(std::string_view text);

// A JSON number (booleans excluded) or a text that parse_real accepts; nothing otherwise.
std::optional<double> number_of(const nlohmann::ordered_json& value);

// number_of(object[key]); nothing when the value is not an object or has no such key.
std::optional<double> member_number(const nlohmann::ordered_json& object, std::string_view key);

// The text of object[key] when it is a JSON string; nothing otherwise.
std::optional<std::string> member_text(const nlohmann::ordered_json& object, std::string_view key);

// object[key] read as a number and truncated to an integer (limited to the int range) when that is
// positive; 0 otherwise. Sizes are read this way, so "display_width, else width" is
// positive_int(r, "display_width") falling back to positive_int(r, "width").
int positive_int(const nlohmann::ordered_json& object, std::string_view key);

// Truncates a finite real towards zero into the range of long long (saturating); 0 for NaN.
long long saturating_truncate(double value);

}  // namespace trevana::record_values
