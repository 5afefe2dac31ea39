// Subtitle helpers: which subtitle codecs a container keeps as text, and the pieces for handling
// sidecar subtitle files (name clean-up, text encoding, stream check, language from the file name).
//
// The encode keeps embedded subtitles by the plan's subtitle_mode (see encode_command.h); the
// sidecar helpers are not called by the encode itself. Every function may run on any thread; those
// that log write through the ActivityLog (which waits for the UI thread, so do not call them from a
// task the UI thread runs on behalf of a waiting thread).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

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

// In matching order: the first row with an alias inside the name wins.
extern const std::array<LanguageAliases, 31> LANGUAGE_ALIASES;

// The language code of a subtitle file from its name: the file name without folder and extension,
// lower-cased, is searched for each row's aliases as plain substrings (so short aliases also match
// inside longer words); "und" when no row matches.
std::string infer_language_code_from_filename(const std::filesystem::path& path);

// The file name with every character of its stem that is not a letter or digit (of any script),
// "_", "." or "-" replaced by "_"; the extension is kept.
std::string sanitized_subtitle_name(const std::filesystem::path& path);

// Renames the file to its sanitised name when that differs and returns the new path; the debug log
// gets "✅ Renamed subtitle: {old} → {new}" (file names). When the rename fails, or another file
// already has the new name (it is never overwritten), the debug log gets
// "⚠️ Failed to rename subtitle {old}: {error}" and the old path is returned.
std::filesystem::path sanitize_subtitle_filename(const std::filesystem::path& path,
                                                 ActivityLog& log);

struct Utf8Conversion {
  bool ok = false;
  std::string encoding;  // "utf-8", "windows-1252" or "iso-8859-1": how the file was read
  std::string error;     // when not ok
};

// Makes a text file UTF-8. A file that already is valid UTF-8 (with or without a byte-order mark)
// is left untouched; otherwise it is read as Windows-1252 when every byte is defined there, else as
// ISO-8859-1 (which reads any byte), and rewritten in UTF-8 through a temporary file that replaces
// it. A file that cannot be read or written gives ok false and the error.
Utf8Conversion ensure_utf8_encoding(const std::filesystem::path& path);

// True when ffprobe lists a stream of codec_type "subtitle" in the file. Any failure (ffprobe
// cannot run, exceeds 5 seconds, fails, prints no JSON) writes
// "⚠️ Failed to probe subtitle file {path}: {error}" to the debug log and answers false.
bool has_subtitle_stream(const std::filesystem::path& ffprobe, const std::filesystem::path& path,
                         ActivityLog& log);

}  // namespace trevana
