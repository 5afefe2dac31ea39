// Small text helpers shared across the core. UTF-8 in, UTF-8 out.
#pragma once

#include <filesystem>
#include <optional>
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

// Natural name order, as file managers sort: letters compare without regard to ASCII case, and a
// run of digits compares by its number ("ep2" before "ep10", "IMG_9" before "img_10"). Names equal
// so far are ordered by their bytes, so the order is total.
bool natural_less(std::string_view a, std::string_view b);

// The local time as "20240131-235959", for the names of files kept aside.
std::string local_time_stamp();

// 1234567 -> "1,234,567"
std::string group_thousands(long long value);

// Conversions between UTF-8 text and paths, independent of the platform's native encoding.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);
// The last component of a path given as UTF-8 text ("/a/b/clip.mkv" -> "clip.mkv").
std::string file_name_of(std::string_view utf8_path);

// Replaces every byte that does not belong to well-formed UTF-8 with U+FFFD (tools print file
// names in other encodings, and a file name need not be UTF-8; log lines and JSON are UTF-8).
std::string utf8_with_replacement(std::string_view bytes);

// A path as the input argument of a tool (ffmpeg, ffprobe). A relative path is made absolute: the
// tools read an argument that starts with "-" as an option and one that starts with "name:" as a
// protocol address ("a:b.mp4"), and an absolute path is neither while naming the same file.
std::string tool_input_path(const std::filesystem::path& path);

// Decodes one code point at `pos` and moves `pos` past it; nothing for an invalid, overlong or
// truncated sequence (`pos` then stays put).
std::optional<char32_t> decode_utf8(std::string_view text, size_t& pos);
// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_well_formed_utf8(std::string_view bytes);

}  // namespace trevana
