/*
 * Treats text as UTF-8 bytes: case changes touch ASCII letters only, and paths go through char8_t
 * strings so that the native encoding plays no part. Names are ordered the way people read
 * numbers, without converting digits to integers. Two separate UTF-8 checks live here: one decodes
 * a code point and tests its value, the other tests byte ranges and also drives the replacement of
 * malformed bytes. Nothing is shared between calls, and results are returned by value or as views
 * into the caller's text.
 */
#include "app/text_util.h"

#include <algorithm>
#include <ctime>

namespace trevana {

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    // Bytes from 0x80 up pass through unchanged, so multi-byte UTF-8 sequences survive and the
    // result does not depend on the locale.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test must come first: with a longer suffix the unsigned subtraction would wrap and
  // substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The result is a view into the argument, so the caller's text must outlive it. Text made only of
// blanks gives an empty view.
std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Empty parts are kept: "a,,b" gives "a", "" and "b", a trailing separator adds a last empty part,
// and empty text gives one empty part, so the result is never empty.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t pos = text.find(separator, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool natural_less(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      // Compare the numbers without converting them (a run may be longer than any integer):
      // leading zeros aside, the longer run is the larger number, else the first differing digit.
      size_t ai = i, bj = j;
      while (ai < a.size() && a[ai] == '0') ++ai;
      while (bj < b.size() && b[bj] == '0') ++bj;
      size_t ae = ai, be = bj;
      while (ae < a.size() && is_digit(a[ae])) ++ae;
      while (be < b.size() && is_digit(b[be])) ++be;
      // "ep2" against "ep10": the runs are 1 and 2 digits long, so "ep2" comes first.
      if (ae - ai != be - bj) return ae - ai < be - bj;
      const int order = a.substr(ai, ae - ai).compare(b.substr(bj, be - bj));
      if (order != 0) return order < 0;
      // Equal numbers, such as "007" and "7", are skipped as a whole even when their runs differ
      // in length, which is why each side has its own index.
      i = ae;
      j = be;
      continue;
    }
    const char x = fold(a[i]), y = fold(b[j]);
    // Comparing as unsigned places non-ASCII bytes after ASCII ones whether or not plain char is
    // signed.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    ++i;
    ++j;
  }
  // One name ran out first, and the shorter one leads: "ep" before "ep1".
  if (i < a.size() || j < b.size()) return j < b.size() && i >= a.size();
  // Only names that differ in case or leading zeros, or are identical, get here. The byte order
  // then separates them: "IMG" before "img", "a01" before "a1".
  return a < b;
}

std::string local_time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
#if defined(_WIN32)
  localtime_s(&parts, &now);
#else
  localtime_r(&now, &parts);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return text;
}

std::string group_thousands(long long value) {
  const bool negative = value < 0;
  const unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  const std::string digits = std::to_string(magnitude);
  std::string out;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    // A comma goes in where the digits left are a multiple of three: for 1234567 that is before
    // index 1 (6 left) and index 4 (3 left).
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_with_replacement(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte only suggests a length; a stray continuation byte gets 2 here and is then
    // refused by is_well_formed_utf8.
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const std::string_view sequence = bytes.substr(i, length);
    if (sequence.size() == length && is_well_formed_utf8(sequence)) {
      out += sequence;
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Advancing a single byte lets good text right after a bad byte survive: the bytes 61 E9 62
      // become "a", U+FFFD, "b".
      ++i;
    }
  }
  return out;
}

std::string tool_input_path(const std::filesystem::path& path) {
  if (path.is_relative() && !path.empty()) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // If the path cannot be made absolute, the relative one is passed on as it stands. An empty
    // path stays empty.
    if (!ec) return path_to_utf8(absolute);
  }
  return path_to_utf8(path);
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string file_name_of(std::string_view utf8_path) {
  return path_to_utf8(path_from_utf8(utf8_path).filename());
}

// Decodes one code point at `pos`; nothing for an invalid, overlong or truncated sequence (pos
// then stays put).
std::optional<char32_t> decode_utf8(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // Read without a bounds check, so callers must ensure pos < text.size().
  const unsigned char lead = byte(pos);
  size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + length > text.size()) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // The minimum for the length catches overlong forms: C0 80 decodes to 0, below 0x80.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += length;
  return cp;
}

// The code point is not checked, so surrogates and values past 0x10FFFF must be kept out by the
// caller. Example: 0xE9 falls in the two-byte case and gives C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_well_formed_utf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
      return false;
    }
    // The sequence needs extra + 1 bytes; a three-byte lead with only two bytes left is truncated
    // and refused.
    if (n - i <= static_cast<size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      // Only the first continuation byte has the narrowed range; later ones may be anything from
      // 0x80 to 0xBF.
      const unsigned char lo = k == 1 ? low : 0x80;
      const unsigned char hi = k == 1 ? high : 0xBF;
      if (next < lo || next > hi) return false;
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

}  // namespace trevana
