// Subtitle helpers: which subtitle codecs a container keeps as text, and the pieces for handling
// subtitle files (name clean-up, text encoding, stream check, language from the file name).
//
// Every function may run on any thread; those that log write through the ActivityLog (which waits
// for the UI thread, so do not call them from a task the UI thread runs on behalf of a waiting
// thread). None of them changes a user's file.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trevana {

class ActivityLog;

// Subtitle codecs kept as text (and converted to "mov_text") in "mp4" and "mov" outputs.
inline constexpr std::array<std::string_view, 6> TEXT_SUBTITLE_CODECS = {
    "ass", "srt", "ssa", "subrip", "webvtt", "mov_text"};

// True when the codec name, lower-cased, is one of TEXT_SUBTITLE_CODECS.
bool is_text_subtitle_codec(std::string_view codec_name);

struct LanguageAliases {
  std::string_view code;
  std::array<std::string_view, 4> aliases;  // unused places are ""
};

// In matching order: the first row with an alias among the words of a name wins.
extern const std::array<LanguageAliases, 31> LANGUAGE_ALIASES;

// The words of a name: split at ".", "_", "-" and white space, lower-cased (ASCII), empty ones
// dropped.
std::vector<std::string> subtitle_name_words(std::string_view name);

// The code of the first row of LANGUAGE_ALIASES with an alias among the words, or "und". The
// bibliographic codes "ger", "fre", "dut", "cze", "rum", "zho" and "ell" count as aliases of their
// rows. Aliases are whole words: "legend" holds no "en" and "french" no "fr" of another row.
std::string language_code_for_words(const std::vector<std::string>& words);

// The language's name for a code of LANGUAGE_ALIASES ("eng" -> "English"); "" for any other code.
std::string language_name_for_code(std::string_view code);

// The language code of a subtitle file from its name: language_code_for_words of the file name
// without folder and extension ("movie.en.srt" is "eng", "french.srt" "fra", "legend.srt" "und").
std::string infer_language_code_from_filename(const std::filesystem::path& path);

// The file name with every character of its stem that is not a letter or digit (of any script),
// "_", "." or "-" replaced by "_"; the extension is kept. "Sanitize subtitle filenames" gives an
// encode a copy of the file under this name (see subtitle_job.h); the user's file keeps its own,
// so that the next encode of the same video still finds it beside the video.
std::string sanitized_subtitle_name(const std::filesystem::path& path);

struct Utf8Text {
  bool ok = false;
  std::string text;  // the content in UTF-8, without a byte-order mark
  std::string
      encoding;       // how the file was read: "utf-8", "utf-8-sig", "windows-1252", "iso-8859-1"
  std::string error;  // when not ok
};

// Reads a subtitle file as UTF-8 text, in this order: UTF-8, UTF-8 with a byte-order mark,
// Windows-1252 when every byte is defined there, else ISO-8859-1 (which reads any byte). The file
// itself is never changed: a caller that needs a UTF-8 file writes the text to a copy of its own.
// A file that cannot be read gives ok false and the error "Unable to read file {path}".
Utf8Text ensure_utf8_encoding(const std::filesystem::path& path);

// True when ffprobe lists a stream of codec_type "subtitle" in the file. Any failure (ffprobe
// cannot run, exceeds 5 seconds, fails, prints no JSON) writes
// "⚠️ Failed to probe subtitle file {path}: {error}" to the debug log and answers false.
bool has_subtitle_stream(const std::filesystem::path& ffprobe, const std::filesystem::path& path,
                         ActivityLog& log);

}  // namespace trevana
