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

// Replaces every byte that does not belong to well-formed UTF-8 with U+FFFD (tools print file
// names in other encodings, and a file name need not be UTF-8; log lines and JSON are UTF-8).
std::string utf8_with_replacement(std::string_view bytes);

// A path as the input argument of a tool (ffmpeg, ffprobe). A relative path is made absolute: the
// tools read an argument that starts with "-" as an option and one that starts with "name:" as a
// protocol address ("a:b.mp4"), and an absolute path is neither while naming the same file.
std::string tool_input_path(const std::filesystem::path& path);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_well_formed_utf8(std::string_view bytes);

}  // namespace trevana
