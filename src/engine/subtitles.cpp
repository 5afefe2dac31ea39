/*
 * Answers questions about subtitle files: what language a name suggests, what a name looks like
 * without unusual characters, what the text is in UTF-8, and whether ffprobe sees subtitles in the
 * file. Language lookup splits the file stem into lower-case words and matches them against an
 * alias table. Reading tries UTF-8, then Windows-1252, then ISO-8859-1. Failures come back as
 * values, not exceptions: an error text from reading, or false and a debug line from probing. The
 * one thing kept between calls is the locale used to classify characters.
 */
#include "engine/subtitles.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cwctype>
#include <fstream>
#include <locale>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "app/activity_log.h"
#include "app/json_parse.h"
#include "app/process.h"
#include "app/text_util.h"
#include "policy/record_values.h"

namespace trevana {

namespace fs = std::filesystem;

// Row order decides when a name holds words of two languages: "film.fr.en" gives "eng" because
// that row comes first. The first alias must stay the English name, since language_name_for_code
// displays it. Empty aliases are padding and are skipped in the search.
const std::array<LanguageAliases, 31> LANGUAGE_ALIASES = {{
    {"eng", {"english", "eng", "en", ""}},   {"fra", {"french", "fra", "fr", ""}},
    {"spa", {"spanish", "spa", "es", ""}},   {"deu", {"german", "deu", "de", ""}},
    {"ita", {"italian", "ita", "it", ""}},   {"por", {"portuguese", "por", "pt", ""}},
    {"rus", {"russian", "rus", "ru", ""}},   {"jpn", {"japanese", "jpn", "ja", ""}},
    {"kor", {"korean", "kor", "ko", ""}},    {"chi", {"chinese", "chi", "zh", ""}},
    {"nld", {"dutch", "nld", "nl", ""}},     {"pol", {"polish", "pol", "pl", ""}},
    {"tur", {"turkish", "tur", "tr", ""}},   {"ara", {"arabic", "ara", "ar", ""}},
    {"hin", {"hindi", "hin", "hi", ""}},     {"gre", {"greek", "gre", "el", "gr"}},
    {"heb", {"hebrew", "heb", "he", ""}},    {"swe", {"swedish", "swe", "sv", ""}},
    {"fin", {"finnish", "fin", "fi", ""}},   {"dan", {"danish", "dan", "da", ""}},
    {"nor", {"norwegian", "nor", "no", ""}}, {"ron", {"romanian", "ron", "ro", ""}},
    {"ces", {"czech", "ces", "cz", "cs"}},   {"hun", {"hungarian", "hun", "hu", ""}},
    {"tha", {"thai", "tha", "th", ""}},      {"vie", {"vietnamese", "vie", "vi", ""}},
    {"ukr", {"ukrainian", "ukr", "ua", ""}}, {"ind", {"indonesian", "ind", "id", ""}},
    {"tgl", {"tagalog", "tgl", "tl", ""}},   {"srp", {"serbian", "srp", "sr", ""}},
    {"hrv", {"croatian", "hrv", "hr", ""}},
}};

namespace {

bool is_valid_utf8(std::string_view text) {
  // The loop has no step of its own; decode_utf8 moves pos past the character it has read.
  for (size_t pos = 0; pos < text.size();)
    if (!decode_utf8(text, pos)) return false;
  return true;
}

// Windows-1252 code points of the bytes 0x80..0x9F; 0 where the code page leaves a byte undefined.
constexpr std::array<char32_t, 32> CP1252_HIGH = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::optional<std::string> decode_cp1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    // char may be signed, and a byte such as 0x93 would then be negative and miss the range test
    // below.
    const unsigned char b = static_cast<unsigned char>(c);
    char32_t cp = b;
    if (b >= 0x80 && b <= 0x9F) {
      cp = CP1252_HIGH[b - 0x80];
      // One undefined byte rejects the whole text, and ensure_utf8_encoding then falls back to
      // ISO-8859-1.
      if (cp == 0) return std::nullopt;
    }
    append_utf8(out, cp);
  }
  return out;
}

// Cannot fail, because each byte value is its own code point; that makes it fit to be the last
// fallback.
std::string decode_latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

// ---- Letters and digits of any script ----------------------------------------------------------

// A UTF-8 locale for classifying non-ASCII characters, or nothing when the system has none.
const std::locale* unicode_locale() {
  // Built once, on the first call, and a failed search is remembered too. std::locale throws for a
  // name the system does not know, so the catch moves on to the next spelling.
  static const std::unique_ptr<std::locale> locale = []() -> std::unique_ptr<std::locale> {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", ".UTF-8"}) {
      try {
        return std::make_unique<std::locale>(name);
      } catch (const std::exception&) {
      }
    }
    return nullptr;
  }();
  return locale.get();
}

bool is_letter_or_digit(char32_t cp) {
  if (cp < 0x80) return std::isalnum(static_cast<int>(cp)) != 0;
  const std::locale* locale = unicode_locale();
  // Without a way to classify (or beyond a 16-bit wchar_t) a character is kept: renaming a name
  // of another script into underscores would destroy it.
  if (locale == nullptr || (sizeof(wchar_t) < 4 && cp > 0xFFFF)) return true;
  return std::isalnum(static_cast<wchar_t>(cp), *locale);
}

}  // namespace

// Ignores ASCII case, so "SubRip" and "subrip" are the same codec.
bool is_text_subtitle_codec(std::string_view codec_name) {
  const std::string lower = record_values::lower_ascii(codec_name);
  for (std::string_view codec : TEXT_SUBTITLE_CODECS)
    if (codec == lower) return true;
  return false;
}

std::vector<std::string> subtitle_name_words(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (char c : name) {
    if (c == '.' || c == '_' || c == '-' || std::isspace(static_cast<unsigned char>(c))) {
      // Separators in a row or at the start give no empty words: "Movie..EN_forced" becomes
      // "movie", "en", "forced".
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      word.clear();
    } else {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Matches whole words that must already be in lower case, as subtitle_name_words returns them.
// Table order wins over word order.
std::string language_code_for_words(const std::vector<std::string>& words) {
  // ISO 639-2 bibliographic codes that library tools write for rows whose code is another form.
  static constexpr std::pair<std::string_view, std::string_view> BIBLIOGRAPHIC[] = {
      {"ger", "deu"}, {"fre", "fra"}, {"dut", "nld"}, {"cze", "ces"},
      {"rum", "ron"}, {"zho", "chi"}, {"ell", "gre"}};
  const auto has = [&words](std::string_view alias) {
    return std::find(words.begin(), words.end(), alias) != words.end();
  };
  for (const auto& row : LANGUAGE_ALIASES) {
    for (std::string_view alias : row.aliases)
      if (!alias.empty() && has(alias)) return std::string(row.code);
    // The other code form is tried within the same row, so "ger" gives "deu" at the place of the
    // German row.
    for (const auto& [alias, code] : BIBLIOGRAPHIC)
      if (code == row.code && has(alias)) return std::string(row.code);
  }
  // "und" is the ISO 639-2 code for an undetermined language.
  return "und";
}

// Takes the table's own code form: "deu" gives "German", while "ger" or "und" gives an empty
// string.
std::string language_name_for_code(std::string_view code) {
  for (const auto& row : LANGUAGE_ALIASES) {
    if (row.code != code) continue;
    std::string name(row.aliases.front());
    name.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(name.front())));
    return name;
  }
  return "";
}

// stem() drops only the last extension, so "Film.en.srt" still leaves "en" to be found.
std::string infer_language_code_from_filename(const fs::path& path) {
  return language_code_for_words(subtitle_name_words(path_to_utf8(path.stem())));
}

// Replaces characters one for one, so "a b.srt" becomes "a_b.srt". Two names can end up equal, and
// a caller that writes several files has to tell them apart.
std::string sanitized_subtitle_name(const fs::path& path) {
  const std::string stem = path_to_utf8(path.stem());
  std::string clean;
  for (size_t pos = 0; pos < stem.size();) {
    const size_t start = pos;
    const std::optional<char32_t> cp = decode_utf8(stem, pos);
    if (!cp) {
      // An invalid byte becomes one underscore and is stepped over singly, so decoding can pick up
      // again at the next byte.
      clean += '_';
      ++pos;
      continue;
    }
    if (*cp == '_' || *cp == '.' || *cp == '-' || is_letter_or_digit(*cp)) {
      // Copies the original bytes from start to pos, which keeps a multi-byte character whole.
      clean.append(stem, start, pos - start);
    } else {
      clean += '_';
    }
  }
  return clean + path_to_utf8(path.extension());
}

Utf8Text ensure_utf8_encoding(const fs::path& path) {
  Utf8Text result;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  // Inserting from an empty file sets the fail bit on buffer, not on in, so an empty file counts
  // as read and gives empty UTF-8 text.
  if (in) buffer << in.rdbuf();
  if (!in || in.bad()) {
    result.error = "Unable to read file " + path_to_utf8(path);
    return result;
  }
  std::string bytes = buffer.str();
  result.ok = true;
  // UTF-8 has to be tried first: its two bytes for "é", C3 A9, are also valid Windows-1252 and
  // would come out as "Ã©". Plain ASCII ends up here as well.
  if (is_valid_utf8(bytes)) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    const bool marked = std::string_view(bytes).substr(0, BOM.size()) == BOM;
    result.encoding = marked ? "utf-8-sig" : "utf-8";
    // The byte order mark is left out of the text; only the encoding name "utf-8-sig" records it.
    result.text = marked ? bytes.substr(BOM.size()) : std::move(bytes);
  } else if (auto decoded = decode_cp1252(bytes)) {
    result.encoding = "windows-1252";
    result.text = std::move(*decoded);
  } else {
    result.encoding = "iso-8859-1";
    result.text = decode_latin1(bytes);
  }
  return result;
}

bool has_subtitle_stream(const fs::path& ffprobe, const fs::path& path, ActivityLog& log) {
  RunOptions options;
  options.timeout = std::chrono::seconds(5);
  // Keeps ffprobe's messages out of the output that is parsed as JSON.
  options.process.stderr_mode = StderrMode::Separate;
  const ProcessResult result = run_process({path_to_utf8(ffprobe), "-v", "error", "-print_format",
                                            "json", "-show_streams", tool_input_path(path)},
                                           options);
  std::string failure;
  if (!result.started) {
    failure = result.start_error.empty() ? "ffprobe could not be started" : result.start_error;
  } else if (result.timed_out) {
    failure = "ffprobe timed out after 5 seconds";
  } else if (result.exit_code != 0) {
    // One debug line: ffprobe's last message names the problem.
    std::string detail;
    // Each non-blank line overwrites the one before, which leaves the last.
    for (const auto& line : split(result.error_output, '\n'))
      if (!trim(line).empty()) detail = std::string(trim(line));
    failure = "ffprobe exited with code " + std::to_string(result.exit_code) +
              (detail.empty() ? "" : ": " + detail);
  }
  if (failure.empty()) {
    const auto parsed = try_parse_json_bounded(result.output, TOOL_JSON_MAX_DEPTH);
    if (!parsed || !parsed->is_object()) {
      failure = "ffprobe printed no JSON document";
    } else {
      const auto& document = *parsed;
      const auto streams = document.find("streams");
      // A document without a "streams" array is a plain "no", not a failure, and logs nothing.
      if (streams != document.end() && streams->is_array()) {
        // contains() comes before the lookup because operator[] on a const JSON object needs the
        // key to exist.
        for (const auto& stream : *streams)
          if (stream.is_object() && stream.contains("codec_type") &&
              stream["codec_type"] == "subtitle")
            return true;
      }
      return false;
    }
  }
  // The caller gets the same false for a failed probe as for a file without subtitles; only this
  // line tells them apart.
  log.debug("⚠️ Failed to probe subtitle file " + path_to_utf8(path) + ": " + failure);
  return false;
}

}  // namespace trevana
