/*
 * Formats and checks short pieces of text: trimming, numbers for display, UTF-8 validity, quoting,
 * and splitting names. The functions keep no state and do not call one another, so they can be
 * used in any order. Text is handled byte by byte, and UTF-8 sequences survive because the
 * characters searched for are ASCII, which never occurs inside a longer sequence.
 */
#include "updater/text.h"

#include <cstdio>

namespace updater {

std::string strip(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(blanks);
  // Text of blanks alone has no first character to keep and gives an empty string.
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

std::string with_thousands(long long value) {
  const bool negative = value < 0;
  // The sign is kept apart so that it is not counted as a digit when grouping.
  std::string digits = std::to_string(negative ? -value : value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the number of digits left is a multiple of 3: 1234567 gets one with 6 and
    // with 3 left, giving 1,234,567. The test for i > 0 keeps 123 from becoming ,123.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::string one_decimal(long long value, long long unit) {
  char buffer[64];
  // 1536 with a unit of 1024 gives "1.5".
  std::snprintf(buffer, sizeof(buffer), "%.1f",
                static_cast<double>(value) / static_cast<double>(unit));
  return buffer;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    int length = 0;
    unsigned long code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, code = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off at the end is refused before its missing bytes could be read.
    if (i + length > bytes.size()) return false;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) | 0x29 = 0xE9.
      code = (code << 6) | (next & 0x3F);
    }
    // Indexed by sequence length, this is the smallest code that needs that many bytes. C0 AF
    // decodes to 0x2F, below 0x80, and is refused as overlong; surrogates and codes above 0x10FFFF
    // are refused as well.
    static constexpr unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

std::string quoted_for_message(std::string_view text) {
  std::string out = "'";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // Doubling the backslash keeps a literal \n in the text distinct from an escaped line break.
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      default:
        // The unsigned copy matters: as a signed char, bytes from 0x80 up would be negative and be
        // escaped too. Now they pass unchanged, while 0x1B becomes \x1b.
        if (c < 0x20 || c == 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof(buffer), "\\x%02x", c);
          out += buffer;
        } else {
          out += ch;
        }
    }
  }
  return out + "'";
}

std::vector<std::string> name_parts(std::string_view name) {
  std::vector<std::string> parts;
  std::string current;
  for (const char c : name) {
    if (c == '/' || c == '\\') {
      // Empty parts are left out, so "a//b\c/" gives a, b and c.
      if (!current.empty()) parts.push_back(std::move(current));
      // A moved-from string has no specified content, so it is cleared before reuse.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

std::string path_text(const std::filesystem::path& path) {
  // u8string gives UTF-8 on every platform; its char8_t units are copied one by one into an
  // ordinary string.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace updater
