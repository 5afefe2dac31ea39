// The one tolerant reader of JSON values: probe records, stream objects, plans and the items of the
// state file all read their values of unknown type through it.
//
// Probe records come from ffprobe (which prints many numbers as text), from older state files and
// from hand edits; plans come from older versions. Nothing that reads them may throw on such input,
// so every reader here answers "nothing" for an absent key, a value of the wrong type or text that
// does not read as the kind asked for, and each caller then applies its own default. Every part of
// the program reads a kind the same way, so a value means the same on every path (a plan's
// "remove_audio": "on" removes audio on the ffmpeg path and on the AI path alike).
// Pure functions: safe on any thread.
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

// Truth: a boolean; a number (non-zero is true); a text true/false, yes/no, on/off, 1/0 in any case
// with blanks around it, and the empty text as false. Nothing for anything else.
std::optional<bool> parse_truth_text(std::string_view text);
std::optional<bool> truth_of(const nlohmann::ordered_json& value);

// Whole number: a JSON integer; a real truncated towards zero; a boolean as 0/1; a text that reads
// as a number (parse_real), truncated. Values past the range of long long saturate. Nothing for
// null, NaN, other texts, arrays and objects.
std::optional<long long> integer_of(const nlohmann::ordered_json& value);

// Text: a string as it is; a number or a boolean as its JSON text ("22", "1.5", "true"). Nothing
// for null, arrays and objects.
std::optional<std::string> text_of(const nlohmann::ordered_json& value);

// The value of object[key]; nullptr when `object` is not an object, lacks the key or holds null.
const nlohmann::ordered_json* member_value(const nlohmann::ordered_json& object,
                                           std::string_view key);

// The readers above applied to object[key]; nothing when the key is absent or null.
std::optional<bool> member_truth(const nlohmann::ordered_json& object, std::string_view key);
std::optional<long long> member_integer(const nlohmann::ordered_json& object, std::string_view key);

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
