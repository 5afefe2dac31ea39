// Subtitle files that belong to a source, the way media libraries name them, and the ffmpeg
// arguments that embed them as tracks or burn one into the picture.
//
// A sidecar sits next to its video and is named after it: the video's stem, ".", then optional
// dot-separated words (language, "forced", "sdh", "cc"), then the extension: "Movie (2010).srt",
// "Movie (2010).en.srt", "Movie (2010).fr.forced.srt", "Movie (2010).eng.sdh.srt". When several
// videos of a folder could own a file ("Show.mkv" and "Show.Extended.mkv" both prefix
// "Show.Extended.en.srt"), the video with the longest stem owns it, so one episode never gets
// another's subtitles.
//
// Functions here read folders and file names only (no file is opened or changed): safe on any
// thread, the UI thread included.
#pragma once

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trevana {

// Extensions (lower case, no dot) of the subtitle files that are embedded or burned.
inline constexpr std::array<std::string_view, 4> SIDECAR_SUBTITLE_EXTENSIONS = {"srt", "ass", "ssa",
                                                                                "vtt"};

struct EncodePlan;

struct SidecarSubtitle {
  std::filesystem::path path;
  std::string format;    // the lower-case extension: "srt", "ass", "ssa" or "vtt"
  std::string language;  // a three-letter code of LANGUAGE_ALIASES, or "und"
  std::string title;     // the language's name ("English"); "" for "und"
  bool forced = false;
  bool hearing_impaired = false;
};

// True for a name whose extension is one of SIDECAR_SUBTITLE_EXTENSIONS (any case).
bool is_subtitle_file_name(const std::filesystem::path& name);

// Language and dispositions from the words of a name (split at ".", "_", "-" and blanks, compared
// in lower case): the first row of LANGUAGE_ALIASES with an alias among the words (the
// bibliographic codes "ger", "fre", "dut", "cze", "rum", "zho", "ell" count for their rows);
// "forced" sets forced, "sdh" and "cc" set hearing-impaired.
SidecarSubtitle describe_subtitle_name(std::string_view words);

// The sidecars of a source, in natural order of their names (digit runs compare as numbers). A
// missing folder gives none.
std::vector<SidecarSubtitle> find_sidecar_subtitles(const std::filesystem::path& source);

// The file `manual_subtitle_file` names, described: its language from the words after the source's
// stem when it follows the naming convention of this source, else from its whole name
// (infer_language_code_from_filename). Nothing when the setting is empty, the file is not a
// subtitle file, or it is another video's sidecar (a queue of episodes added with a manual file
// set must not give every episode that one video's subtitles).
std::optional<SidecarSubtitle> manual_subtitle_for(const std::filesystem::path& source,
                                                   const std::string& manual_subtitle_file);

// The subtitle files an encode of `source` with `plan` embeds or burns, in order: for
// `subtitle_mode` "embed" the manual file (when it applies and exists) and then every sidecar; for
// "burn" only the first of that list; for other modes and audio-only plans, none. Files that no
// longer exist are left out. For the details report, the window and the encode job alike.
std::vector<SidecarSubtitle> planned_subtitle_files(const std::filesystem::path& source,
                                                    const EncodePlan& plan);

// A file as status lines and the details report name it: "Movie.fr.forced.srt (fra, forced)",
// "Movie.en.sdh.srt (eng, SDH)".
std::string subtitle_file_label(const SidecarSubtitle& file);

// ---- ffmpeg arguments ---------------------------------------------------------------------------

// The codec that text subtitle tracks get in a container: "mov_text" for "mp4" and "mov",
// "webvtt" for "webm", "copy" for "mkv" (which keeps SubRip and ASS as they are); nothing for
// containers that hold no text subtitles ("avi", "flv", anything else).
std::optional<std::string> text_subtitle_codec_for(std::string_view output_extension);

// Subtitle files as extra ffmpeg inputs and output tracks: "-i" for each file; "-map {n}:0" for
// each, numbering inputs from `first_input`; per track (numbered from `first_track` among the
// output's subtitle tracks) its language, its title and, when set, its dispositions; in "mkv" a
// WebVTT file is converted to SubRip ("-c:s:{k}", "srt").
struct SubtitleTrackArgs {
  std::vector<std::string> inputs;
  std::vector<std::string> maps;
  std::vector<std::string> options;
};
SubtitleTrackArgs subtitle_track_args(const std::vector<SidecarSubtitle>& files, int first_input,
                                      int first_track, std::string_view output_extension);

// A value quoted for a filter option inside an ffmpeg filter graph: no character of it (":", "'",
// "[", ",", ";", "\", "%", blanks, line breaks ...) can end the option, the filter or the graph.
std::string filtergraph_quoted(std::string_view value);

// What is drawn into the picture: a subtitle file, or a subtitle stream of the source itself
// (`stream` numbers the source's subtitle streams from 0).
struct BurnSource {
  std::filesystem::path file;
  std::optional<int> stream;
};

// The filter that burns subtitles into the picture (ffmpeg's "subtitles", libass). A trimmed
// encode starts its pictures at 0 while the subtitles keep the source's times, so with a trim
// start the pictures are moved to the source's time for the drawing and back afterwards.
std::string burn_subtitles_filter(const BurnSource& source, double trim_start);

}  // namespace trevana
