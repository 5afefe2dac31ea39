// Small text helpers shared across the core. UTF-8 in, UTF-8 out.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trevana {

std::string to_lower_ascii(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view part);

// Removes leading and trailing white space (blanks, tabs, CR, LF, VT, FF).
std::string_view trim(std::string_view text);

std::vector<std::string> split(std::string_view text, char separator);

// 1234567 -> "1,234,567"
std::string group_thousands(long long value);

// Conversions between UTF-8 text and paths, independent of the platform's native encoding.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_well_formed_utf8(std::string_view bytes);

}  // namespace trevana
