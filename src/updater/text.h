// Small text helpers of the updater: trimming, number formats of its messages, UTF-8 checks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// Without leading and trailing white space (blank, tab, line breaks, form feed, vertical tab).
std::string strip(std::string_view text);

// 1234567 -> "1,234,567".
std::string with_thousands(long long value);

// value / unit with one decimal: one_decimal(1572864, 1048576) == "1.5".
std::string one_decimal(long long value, long long unit);

inline constexpr long long MIB = 1048576;
inline constexpr long long GIB = 1073741824;

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The text in single quotes with control characters escaped ("\n", "\t", "\r", "\x07"), so that
// whatever a server sent shows on one line.
std::string quoted_for_message(std::string_view text);

// "a" "/" "b" pieces of a name; "\" counts as "/", empty pieces are dropped.
std::vector<std::string> name_parts(std::string_view name);

std::string path_text(const std::filesystem::path& path);  // UTF-8 text of a path

}  // namespace updater
