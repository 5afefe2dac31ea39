/*
 * Finds the subtitle files that belong to a video and turns them into ffmpeg arguments. Ownership
 * rests on names: a file belongs to the video with the longest stem it starts with, and the words
 * after that stem tell its language and flags. planned_subtitle_files puts a manually chosen file
 * before those found beside the source and applies the subtitle mode. The argument builders then
 * either add the files as tracks, through subtitle_track_args, or draw one into the picture,
 * through burn_subtitles_filter.
 */
#include "engine/sidecar_subtitles.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "app/runtime_layout.h"
#include "app/text_util.h"
#include "engine/encode_plan.h"
#include "engine/subtitles.h"
#include "engine/trim.h"

namespace trevana {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// The words after `stem` and "." in a file's stem (case ignored), "" when the stem is `stem`
// itself; nothing when the file is not named after `stem`.
std::optional<std::string> words_after_stem(const fs::path& file, std::string_view stem) {
  // With the stem "movie", "Movie.en.forced.srt" gives "en.forced" and "Movie.srt" gives "", while
  // "Movie2.srt" gives nothing because no "." follows the stem. The match is made on lowered
  // copies but the words are cut from the original name, which relies on lowering to keep the
  // length.
  const std::string name = path_to_utf8(file.stem());
  const std::string lower_name = to_lower_ascii(name);
  const std::string lower_stem = to_lower_ascii(stem);
  if (lower_name == lower_stem) return std::string();
  if (lower_name.size() > lower_stem.size() &&
      lower_name.compare(0, lower_stem.size(), lower_stem) == 0 &&
      lower_name[lower_stem.size()] == '.')
    return name.substr(stem.size() + 1);
  return std::nullopt;
}

// Natural order: runs of digits compare by value, other characters without regard to case.
bool natural_less(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t i_end = i, j_end = j;
      while (i_end < a.size() && digit(a[i_end])) ++i_end;
      while (j_end < b.size() && digit(b[j_end])) ++j_end;
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare as text. No conversion takes place, so a run of digits cannot overflow: "Ep 2"
      // sorts before "Ep 10" because "2" is shorter.
      std::string_view x(a.data() + i, i_end - i), y(b.data() + j, j_end - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = i_end;
      j = j_end;
      continue;
    }
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  // One name is used up here, so the one with nothing left comes first. Names that differ just in
  // case or leading zeros fall through to the plain comparison, which keeps their order
  // independent of how the folder was listed.
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;
}

struct FolderEntries {
  std::vector<fs::path> videos;
  std::vector<fs::path> subtitles;
};

// A folder that cannot be read gives empty lists instead of an exception, and an error midway ends
// the scan with what was found so far.
FolderEntries list_folder(const fs::path& folder) {
  FolderEntries entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
       !ec && it != end; it.increment(ec)) {
    // A separate error code, so an entry whose type cannot be read is skipped without ending the
    // loop through ec.
    std::error_code type_error;
    if (!it->is_regular_file(type_error)) continue;
    const fs::path& path = it->path();
    if (is_subtitle_file_name(path)) {
      entries.subtitles.push_back(path);
    } else if (is_video(path_to_utf8(path.filename()))) {
      entries.videos.push_back(path);
    }
  }
  return entries;
}

// The stem of the video of the folder that owns a subtitle file: the longest one the file is
// named after.
std::optional<std::string> owning_stem(const fs::path& subtitle,
                                       const std::vector<fs::path>& videos) {
  std::optional<std::string> owner;
  for (const fs::path& video : videos) {
    const std::string stem = path_to_utf8(video.stem());
    // The test asks whether words exist, not whether they are empty, so "Show.srt" counts for
    // "Show". With "Show.mkv" and "Show.1.mkv" in the folder, "Show.1.en.srt" fits both and the
    // longer "Show.1" wins.
    if (words_after_stem(subtitle, stem) && (!owner || stem.size() > owner->size())) owner = stem;
  }
  return owner;
}

// The file needs an extension, because substr(1) throws on an empty string. Callers pass files
// that is_subtitle_file_name has accepted.
SidecarSubtitle described(const fs::path& file, std::string_view words) {
  SidecarSubtitle subtitle = describe_subtitle_name(words);
  subtitle.path = file;
  subtitle.format = to_lower_ascii(path_to_utf8(file.extension()).substr(1));
  return subtitle;
}

// Paths given to ffmpeg and shown to the user are absolute: a relative one would depend on the
// working folder and could read as an option or a protocol.
fs::path absolute_path(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.lexically_normal();
}

// equivalent recognises one file behind two spellings or a link, but fails when a file does not
// exist; the normalised absolute paths are compared then.
bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal();
}

}  // namespace

bool is_subtitle_file_name(const fs::path& name) {
  const std::string extension = to_lower_ascii(path_to_utf8(name.extension()));
  // Rules out a missing extension and a lone ".", so the substr(1) below leaves at least one
  // character to look up.
  if (extension.size() < 2) return false;
  return std::find(SIDECAR_SUBTITLE_EXTENSIONS.begin(), SIDECAR_SUBTITLE_EXTENSIONS.end(),
                   std::string_view(extension).substr(1)) != SIDECAR_SUBTITLE_EXTENSIONS.end();
}

SidecarSubtitle describe_subtitle_name(std::string_view words) {
  SidecarSubtitle subtitle;
  const std::vector<std::string> list = subtitle_name_words(words);
  subtitle.language = language_code_for_words(list);
  subtitle.title = language_name_for_code(subtitle.language);
  for (const std::string& word : list) {
    if (word == "forced") subtitle.forced = true;
    if (word == "sdh" || word == "cc") subtitle.hearing_impaired = true;
  }
  return subtitle;
}

std::vector<SidecarSubtitle> find_sidecar_subtitles(const fs::path& given_source) {
  // Made absolute first, so that a bare "movie.mkv" has a parent folder to list.
  const fs::path source = absolute_path(given_source);
  const FolderEntries entries = list_folder(source.parent_path());
  const std::string stem = path_to_utf8(source.stem());
  std::vector<fs::path> own;
  for (const fs::path& file : entries.subtitles) {
    if (!words_after_stem(file, stem)) continue;
    // The source's own stem is normally among the videos, so an owner of equal length is the
    // source itself. With no owner, for example when the source is not in the listing, the file is
    // kept.
    const std::optional<std::string> owner = owning_stem(file, entries.videos);
    if (owner && owner->size() > stem.size()) continue;  // a longer-named video's file
    own.push_back(file);
  }
  std::sort(own.begin(), own.end(), [](const fs::path& a, const fs::path& b) {
    return natural_less(path_to_utf8(a.filename()), path_to_utf8(b.filename()));
  });
  std::vector<SidecarSubtitle> sidecars;
  // own holds just files that passed words_after_stem with this stem, so the result always has a
  // value to dereference.
  for (const fs::path& file : own)
    sidecars.push_back(described(file, *words_after_stem(file, stem)));
  return sidecars;
}

// Whether the file exists is not checked here; planned_subtitle_files does that.
std::optional<SidecarSubtitle> manual_subtitle_for(const fs::path& source,
                                                   const std::string& manual_subtitle_file) {
  const std::string_view setting = trim(manual_subtitle_file);
  if (setting.empty()) return std::nullopt;
  const fs::path file = absolute_path(path_from_utf8(std::string(setting)));
  if (!is_subtitle_file_name(file)) return std::nullopt;
  const std::string stem = path_to_utf8(source.stem());
  // The source's name is tried before other videos, so a manual "Show.1.en.srt" is accepted for
  // "Show" even beside "Show.1.mkv", where find_sidecar_subtitles would leave it out.
  if (const std::optional<std::string> words = words_after_stem(file, stem))
    return described(file, *words);
  const std::optional<std::string> owner =
      owning_stem(file, list_folder(file.parent_path()).videos);
  if (owner) return std::nullopt;  // named after another video
  // A freely named file such as "english.srt" is described by its whole stem.
  return described(file, path_to_utf8(file.stem()));
}

std::vector<SidecarSubtitle> planned_subtitle_files(const fs::path& source,
                                                    const EncodePlan& plan) {
  if ((plan.subtitle_mode != "embed" && plan.subtitle_mode != "burn") || plan.audio_only) return {};
  std::vector<SidecarSubtitle> files;
  std::error_code ec;
  const std::optional<SidecarSubtitle> manual =
      manual_subtitle_for(source, plan.manual_subtitle_file);
  // The manual file goes in first because burning keeps just the first entry. If it is missing on
  // disk, the files beside the source take its place.
  if (manual && fs::is_regular_file(manual->path, ec)) files.push_back(*manual);
  for (SidecarSubtitle& sidecar : find_sidecar_subtitles(source)) {
    // A manual file lying beside the source is found by the search too and would otherwise become
    // two tracks.
    if (manual && same_path(sidecar.path, manual->path)) continue;
    files.push_back(std::move(sidecar));
  }
  if (plan.subtitle_mode == "burn" && files.size() > 1) files.resize(1);
  return files;
}

std::string subtitle_file_label(const SidecarSubtitle& file) {
  std::string text = path_to_utf8(file.path.filename()) + " (" + file.language;
  if (file.forced) text += ", forced";
  if (file.hearing_impaired) text += ", SDH";
  return text + ")";
}

// ---- ffmpeg arguments ---------------------------------------------------------------------------

std::optional<std::string> text_subtitle_codec_for(std::string_view output_extension) {
  if (output_extension == "mp4" || output_extension == "mov") return "mov_text";
  if (output_extension == "webm") return "webvtt";
  if (output_extension == "mkv") return "copy";
  return std::nullopt;
}

// Input and track numbers rise together, one per file. Two files with first_input 1 and
// first_track 0 give "-map 1:0" and "-map 2:0", with options for s:0 and s:1. The caller must
// place the inputs and maps so that these numbers hold.
SubtitleTrackArgs subtitle_track_args(const std::vector<SidecarSubtitle>& files, int first_input,
                                      int first_track, std::string_view output_extension) {
  SubtitleTrackArgs out;
  int input = first_input;
  int track = first_track;
  for (const SidecarSubtitle& file : files) {
    const std::string k = std::to_string(track++);
    out.inputs.insert(out.inputs.end(), {"-i", tool_input_path(file.path)});
    out.maps.insert(out.maps.end(), {"-map", std::to_string(input++) + ":0"});
    // In mkv a WebVTT file gets a codec option of its own and is converted to SubRip, although
    // text_subtitle_codec_for answers "copy" for that container.
    if (output_extension == "mkv" && file.format == "vtt")
      out.options.insert(out.options.end(), {"-c:s:" + k, "srt"});
    out.options.insert(out.options.end(), {"-metadata:s:s:" + k, "language=" + file.language});
    if (!file.title.empty())
      out.options.insert(out.options.end(), {"-metadata:s:s:" + k, "title=" + file.title});
    std::string disposition;
    if (file.forced) disposition = "forced";
    // ffmpeg joins flags with "+", so a file with both gets "forced+hearing_impaired".
    if (file.hearing_impaired)
      disposition += (disposition.empty() ? "" : "+") + std::string("hearing_impaired");
    if (!disposition.empty())
      out.options.insert(out.options.end(), {"-disposition:s:" + k, disposition});
  }
  return out;
}

// For example, it's becomes 'it'\''s' after the first level and \'it\'\\\'\'s\' after the second.
// The levels must be applied in this order, because ffmpeg undoes the graph's escaping before the
// filter reads its option.
std::string filtergraph_quoted(std::string_view value) {
  // First level, the filter's option: inside '...' every character is literal but "'", which
  // closes the quote, is written as an escaped quote between two quoted parts.
  std::string option = "'";
  for (char c : value) option += c == '\'' ? std::string("'\\''") : std::string(1, c);
  option += "'";
  // Second level, the graph: a backslash makes the next character literal, so the quotes and
  // backslashes of the first level, and the graph's separators, reach the filter unchanged.
  std::string graph;
  for (char c : option) {
    if (c == '\\' || c == '\'' || c == '[' || c == ']' || c == ',' || c == ';') graph += '\\';
    graph += c;
  }
  return graph;
}

std::string burn_subtitles_filter(const BurnSource& source, double trim_start) {
  std::string filter = "subtitles=filename=" + filtergraph_quoted(path_to_utf8(source.file));
  if (source.stream) filter += ":si=" + std::to_string(*source.stream);
  if (trim_start <= 0) return filter;
  // Shifts the frame times forward by the cut and back again, so the filter looks up subtitles by
  // their time in the source: with a start of 90 seconds, the frame at 0 gets the text for 90.
  // Dividing by TB turns seconds into timestamp units, and using the same text twice makes the two
  // shifts cancel.
  const std::string seconds = format_clip_seconds(trim_start);
  return "setpts=PTS+" + seconds + "/TB," + filter + ",setpts=PTS-" + seconds + "/TB";
}

}  // namespace trevana
