/*
 * Works out what a finished output must contain and checks the output against it. `mapped_streams`
 * replays the command's `-map` options over the source's stream lists, and `expected_output` joins
 * those counts with the encode settings to get a bit depth and an HDR kind. `verify_output` then
 * compares this with the output's ffprobe JSON and has ffmpeg decode its two ends. A track count
 * that cannot be told from the command is left unset and is not compared. Problems are gathered as
 * short texts, and an empty list is what makes an output verified.
 */
#include "engine/output_verification.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <set>
#include <tuple>

#include "app/process.h"
#include "app/text_util.h"
#include "engine/codec_args.h"
#include "engine/media_probe.h"
#include "engine/recording_tags.h"
#include "policy/record_values.h"
#include "policy/stream_classification.h"
#include "policy/vocabularies.h"

namespace trevana {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
namespace rv = record_values;

namespace {

// Seconds decoded at each end of the output.
constexpr double DECODED_SECONDS = 2.0;
// A decode of two seconds that has not ended after this long has hung.
constexpr std::chrono::minutes DECODE_TIMEOUT{5};

// Entries need the leading dot and lower case, as `has_extension` lowers the path's extension
// before it compares.
constexpr std::string_view SUBTITLE_EXTENSIONS[] = {".srt", ".ass", ".ssa",  ".vtt",
                                                    ".sub", ".sup", ".ttml", ".smi"};
// An added input whose extension is in neither list is taken for video in `of_input`.
constexpr std::string_view AUDIO_EXTENSIONS[] = {".aac",  ".m4a", ".mka", ".mp3", ".wav",  ".flac",
                                                 ".opus", ".ogg", ".oga", ".ac3", ".eac3", ".dts"};

// The path is UTF-8 text. `Track.SRT` gives `.srt` and so matches.
template <size_t N>
bool has_extension(const std::string& path, const std::string_view (&list)[N]) {
  const std::string ext = to_lower_ascii(path_to_utf8(path_from_utf8(path).extension()));
  return std::find(std::begin(list), std::end(list), ext) != std::end(list);
}

// Reads a plain decimal number. The limit of six digits keeps `n` at 999999 or less, so it cannot
// overflow; a sign, a space or an empty text gives nothing.
std::optional<int> whole(std::string_view text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Returns a reference into `object`, or to a shared empty array when the key is missing or holds
// something else. The object must therefore outlive the result: do not pass a temporary.
const json& array_member(const json& object, const char* key) {
  static const json empty = json::array();
  if (!object.is_object()) return empty;
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : empty;
}

// One selected stream: input, kind ('v', 'a', 's') and its place among that kind of its input.
using Selected = std::tuple<int, char, int>;

// Applies the maps one after another to `selected`. `inputs` must be filled first, in command
// order, because a map names an input by its position there; input 0 is read as the source that
// `source` describes.
struct MapReader {
  const ProbeRecord& source;
  std::vector<std::string> inputs;
  std::set<Selected> selected;
  bool audio_known = true;
  bool subtitles_known = true;

  // The record describes one video stream, so video counts as 0 or 1; the other kinds have a list
  // each.
  int source_count(char kind) const {
    if (kind == 'v') return source.codec.empty() ? 0 : 1;
    return static_cast<int>(streams_of(kind).size());
  }

  // Any kind but 'a' yields the subtitle list, so 'v' has to be handled before the call.
  const json& streams_of(char kind) const {
    return kind == 'a' ? source.audio_streams : source.subtitle_streams;
  }

  // Marks a count as not to be relied on, which makes `mapped_streams` leave it unset. Video has
  // no such flag.
  void unknown(char kind) {
    if (kind == 'a') audio_known = false;
    if (kind == 's') subtitles_known = false;
  }

  // The streams of input 0 the selector names.
  std::vector<Selected> of_source(const std::vector<std::string>& rest) {
    std::vector<Selected> found;
    auto all_of = [&](char kind) {
      for (int i = 0; i < source_count(kind); ++i) found.emplace_back(0, kind, i);
    };
    // A bare `0` takes everything counted here: a source with a video, two audio and one subtitle
    // stream gives four entries.
    if (rest.empty()) {
      all_of('v');
      all_of('a');
      all_of('s');
      return found;
    }
    if (const auto index = whole(rest[0]); index && rest.size() == 1) {
      // An absolute stream index: its kind comes from the stream lists.
      for (const char kind : {'a', 's'}) {
        const json& streams = streams_of(kind);
        for (size_t i = 0; i < streams.size(); ++i) {
          // ffprobe's index runs across all streams, while an entry holds the place within its
          // kind. If the second audio stream has index 2, `0:2` becomes (0, 'a', 1), the same
          // entry as `0:a:1`, so a negative map in one form removes what the other added.
          if (rv::member_number(streams[i], "index") == static_cast<double>(*index))
            found.emplace_back(0, kind, static_cast<int>(i));
        }
      }
      return found;
    }
    const char kind = rest[0] == "V" ? 'v' : rest[0].size() == 1 ? rest[0][0] : '?';
    if (kind != 'v' && kind != 'a' && kind != 's') return found;  // data, attachments: not counted
    if (rest.size() == 1) {
      all_of(kind);
    } else if (const auto nth = whole(rest[1]); nth && rest.size() == 2) {
      // A place past the end selects nothing: with two audio streams, `0:a:2` adds no entry.
      if (*nth < source_count(kind)) found.emplace_back(0, kind, *nth);
    } else {
      // A longer selector, such as `0:a:m:language:eng`, is not resolved against the lists, so the
      // count of its kind becomes unknown rather than wrong.
      unknown(kind);
    }
    return found;
  }

  // The streams of another input: one stream of the kind its file suggests, or the kind named.
  std::vector<Selected> of_input(int input, const std::vector<std::string>& rest) {
    // `map` has already checked that `input` lies within `inputs`.
    const std::string& path = inputs[static_cast<size_t>(input)];
    char kind = has_extension(path, SUBTITLE_EXTENSIONS) ? 's'
                : has_extension(path, AUDIO_EXTENSIONS)  ? 'a'
                                                         : 'v';
    // A number names no kind, so for `1:0` the kind suggested by the extension stands; `1:a` or
    // `1:s:0` overrides it.
    if (!rest.empty() && !whole(rest[0])) {
      kind = rest[0] == "V" ? 'v' : rest[0].size() == 1 ? rest[0][0] : '?';
      if (rest.size() > 2 || (rest.size() == 2 && !whole(rest[1]))) unknown(kind);
    }
    if (kind != 'v' && kind != 'a' && kind != 's') return {};
    // The place is fixed at 0, so for an added audio file `1`, `1:0` and `1:a` are one and the
    // same entry.
    return {Selected{input, kind, 0}};
  }

  // Takes one `-map` value apart. `-0:s?` loses its minus and its question mark, splits into `0`
  // and `s`, and removes the source's subtitles from the selection.
  void map(std::string spec) {
    const bool negative = !spec.empty() && spec[0] == '-';
    if (negative) spec.erase(0, 1);
    if (!spec.empty() && spec.back() == '?') spec.pop_back();
    std::vector<std::string> parts = split(spec, ':');
    const std::optional<int> input = parts.empty() ? std::nullopt : whole(parts[0]);
    if (!input || *input >= static_cast<int>(inputs.size())) {
      audio_known = subtitles_known = false;  // a filter output or something else unknown
      return;
    }
    const std::vector<std::string> rest(parts.begin() + 1, parts.end());
    for (const Selected& s : *input == 0 ? of_source(rest) : of_input(*input, rest)) {
      // A negative map removes only what earlier maps selected, so the maps must be applied in
      // command order: `0` followed by `-0:s` leaves video and audio.
      if (negative) {
        selected.erase(s);
      } else {
        selected.insert(s);
      }
    }
  }

  // Counts over all inputs, so a source track and one from an added file add up.
  int count(char kind) const {
    return static_cast<int>(
        std::count_if(selected.begin(), selected.end(),
                      [kind](const Selected& s) { return std::get<1>(s) == kind; }));
  }
};

// A kind without a display name is shown as it is recorded.
std::string kind_name(std::string_view hdr_type) {
  if (hdr_type == HDR_TYPE_HDR10) return "HDR10";
  if (hdr_type == HDR_TYPE_HDR10_PLUS) return "HDR10+";
  if (hdr_type == HDR_TYPE_DOLBY_VISION) return "Dolby Vision";
  if (hdr_type == HDR_TYPE_HLG) return "HLG";
  if (hdr_type == HDR_TYPE_SDR) return "SDR";
  return std::string(hdr_type);
}

// The HDR kind that the colour tags alone give, without dynamic metadata.
std::string static_kind(const ProbeRecord& record) {
  const std::string transfer = rv::lower_ascii(record.color_transfer);
  const std::string primaries = rv::lower_ascii(record.color_primaries);
  // HDR10 needs both the PQ transfer and bt2020 primaries; PQ with other primaries ends up as SDR.
  // HLG is told by its transfer alone.
  if ((transfer == "smpte2084" || transfer == "pq") && primaries == "bt2020") return HDR_TYPE_HDR10;
  if (transfer == "arib-std-b67" || transfer == "hlg") return HDR_TYPE_HLG;
  return HDR_TYPE_SDR;
}

// The record's HDR kind; SDR when it names none.
std::string hdr_kind(const ProbeRecord& record) {
  return record.hdr_type.empty() ? std::string(HDR_TYPE_SDR) : record.hdr_type;
}

// ffprobe lists a cover picture as a video stream. Without this test an output holding only audio
// and a cover would pass as having video. A stream without a disposition counts as real video.
bool is_attached_picture(const json& stream) {
  const auto disposition = stream.find("disposition");
  return disposition != stream.end() && disposition->is_object() &&
         rv::member_number(*disposition, "attached_pic").value_or(0) != 0;
}

// Blank lines are skipped; an empty result tells `decode` that nothing was printed.
std::string first_line(const std::string& text) {
  for (const std::string& line : split(text, '\n')) {
    const std::string_view trimmed = trim(line);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

// One decode; the first error line, or nothing when it decoded cleanly.
std::optional<std::string> decode(const fs::path& ffmpeg, const fs::path& output,
                                  const std::vector<std::string>& before_input,
                                  const std::vector<std::string>& after_input) {
  // The order of arguments matters to ffmpeg: options in `before_input` apply to the file being
  // read (`-sseof`), those in `after_input` to the null output (`-t`). `-xerror` makes it stop at
  // an error instead of carrying on.
  std::vector<std::string> args = {
      path_to_utf8(ffmpeg), "-nostdin", "-hide_banner", "-v", "error", "-xerror"};
  args.insert(args.end(), before_input.begin(), before_input.end());
  args.insert(args.end(), {"-i", path_to_utf8(output)});
  args.insert(args.end(), after_input.begin(), after_input.end());
  // The question marks make both maps optional, so an output without video or without audio can
  // still be decoded. Subtitles are not decoded.
  args.insert(args.end(), {"-map", "0:v:0?", "-map", "0:a?", "-f", "null", "-"});
  RunOptions options;
  options.timeout = DECODE_TIMEOUT;
  const ProcessResult result = run_process(args, options);
  if (!result.started) return "ffmpeg could not be started: " + result.start_error;
  if (result.timed_out) return std::string("the decode did not end");
  // At `-v error` a good decode prints nothing, so any line counts as a failure, even with exit
  // code 0. The text is tried before the exit code because it says more.
  const std::string error = first_line(result.output);
  if (!error.empty()) return error;
  if (result.exit_code != 0) return "ffmpeg exit code " + std::to_string(result.exit_code);
  return std::nullopt;
}

}  // namespace

// Collects inputs, maps and switches first and applies the maps afterwards, since each map is
// checked against the list of inputs.
MappedStreams mapped_streams(const std::vector<std::string>& command,
                             const ProbeRecord& source_record) {
  MapReader reader{source_record, {}, {}};
  std::vector<std::string> maps;
  bool no_video = false, no_audio = false, no_subtitles = false;
  // The last argument is the output file, the first the program.
  for (size_t i = 1; i + 1 < command.size(); ++i) {
    const std::string& arg = command[i];
    // The `i + 2` bound keeps the output path, the last argument, from being taken as an option's
    // value. Stepping over the value keeps a file name from being read as a switch.
    if (arg == "-i" && i + 2 < command.size()) {
      reader.inputs.push_back(command[++i]);
    } else if (arg == "-map" && i + 2 < command.size()) {
      maps.push_back(command[++i]);
    } else if (arg == "-vn") {
      no_video = true;
    } else if (arg == "-an") {
      no_audio = true;
    } else if (arg == "-sn") {
      no_subtitles = true;
    }
  }
  MappedStreams streams;
  if (maps.empty()) {
    // ffmpeg's own choice: one video and one audio stream; subtitles depend on the container.
    streams.video = reader.source_count('v') > 0;
    streams.audio = std::min(1, reader.source_count('a'));
  } else {
    for (const std::string& map : maps) reader.map(map);
    streams.video = reader.count('v') > 0;
    if (reader.audio_known) streams.audio = reader.count('a');
    if (reader.subtitles_known) streams.subtitles = reader.count('s');
  }
  // These switches come last because they override the maps; they also turn an unknown count into
  // a known 0.
  if (no_video) streams.video = false;
  if (no_audio) streams.audio = 0;
  if (no_subtitles) streams.subtitles = 0;
  return streams;
}

// A copy must keep the source's depth and HDR kind; for an encode both are derived from the
// settings. When no source record is given, an empty one stands in.
OutputExpectation expected_output(const PlannedOutput& planned) {
  static const ProbeRecord empty;
  const ProbeRecord& source = planned.source_record ? *planned.source_record : empty;
  OutputExpectation e;
  e.video = planned.streams.video;
  e.audio_tracks = planned.streams.audio;
  e.subtitle_tracks = planned.streams.subtitles;

  const std::string source_kind = hdr_kind(source);
  const int source_depth = source_bit_depth(source);
  if (planned.stream_copy) {
    e.bit_depth = source_depth;
    e.hdr_type = source_kind;
  } else {
    // The result is a minimum. An 8-bit SDR source gives max(8, 0) = 8, or max(8, 10) = 10 with
    // `force_10bit`; a 16-bit source is capped at 12.
    const bool output_hdr = source.is_hdr || planned.sdr_expansion;
    // 12 bits are the most any encoder of the program writes.
    e.bit_depth = std::min(12, std::max(source_depth, planned.force_10bit || output_hdr ? 10 : 0));
    // The order decides: expansion from SDR wins over the dynamic stage, and with that stage each
    // mode other than HDR10+ means Dolby Vision.
    if (planned.sdr_expansion) {
      e.hdr_type = HDR_TYPE_HDR10;
    } else if (planned.dynamic_output) {
      e.hdr_type =
          planned.hdr_mode == HDR_MODE_HDR10_PLUS ? HDR_TYPE_HDR10_PLUS : HDR_TYPE_DOLBY_VISION;
    } else if (source_kind == HDR_TYPE_HDR10 || source_kind == HDR_TYPE_HDR10_PLUS ||
               (source_kind == HDR_TYPE_DOLBY_VISION &&
                planned.hdr_mode == HDR_MODE_HDR10_FALLBACK)) {
      // Without the dynamic stage the encoder writes a static HDR10 presentation.
      e.hdr_type = HDR_TYPE_HDR10;
    } else if (source_kind == HDR_TYPE_DOLBY_VISION) {
      // Dolby Vision encoded without the dynamic stage or the HDR10 fallback is expected to be
      // what its colour tags say: `arib-std-b67` gives HLG, PQ with bt2020 gives HDR10.
      e.hdr_type = static_kind(source);
    } else {
      e.hdr_type = source_kind;
    }
  }
  // Expected when the source had it and the output stays HDR, or when the expansion from SDR wrote
  // it itself.
  e.mastering_display = (e.hdr_type != HDR_TYPE_SDR && source.has_mastering_display) ||
                        (planned.sdr_expansion && planned.mastering_written);
  e.recording_tags = planned.recording_tags;
  return e;
}

// Joins the problems with "; ". A result that is neither verified nor has a problem, such as one
// never filled in, reads "not checked".
std::string OutputVerification::text() const {
  if (verified) return std::string(VERIFIED_TEXT);
  std::string joined;
  for (const std::string& problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
  if (joined.empty()) joined = "not checked";
  return std::string(NOT_VERIFIED_PREFIX) + joined;
}

// A missing, zero, negative or non-finite duration gives nothing; `decode_problems` then decodes
// the two ends as it does for a long file.
std::optional<double> probe_duration(const json& raw_probe) {
  if (!raw_probe.is_object()) return std::nullopt;
  const auto format = raw_probe.find("format");
  if (format == raw_probe.end() || !format->is_object()) return std::nullopt;
  const auto seconds = rv::member_number(*format, "duration");
  if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
  return seconds;
}

// An unreadable output returns at once with a single problem, since further comparisons would only
// add noise to it.
std::vector<std::string> stream_problems(const OutputExpectation& expected,
                                         const json& output_probe) {
  std::vector<std::string> problems;
  ProbeRecord record;
  try {
    record = build_probe_record(output_probe);
  } catch (const std::exception& e) {
    return {std::string("ffprobe cannot read the output: ") + e.what()};
  }
  const json& streams = array_member(output_probe, "streams");
  if (!record.probed || streams.empty()) return {"ffprobe cannot read the output"};

  int video = 0, audio = 0, subtitles = 0;
  for (const json& stream : streams) {
    const std::string type = rv::member_text(stream, "codec_type").value_or("");
    if (type == "video" && !is_attached_picture(stream)) ++video;
    if (type == "audio") ++audio;
    if (type == "subtitle") ++subtitles;
  }
  if (expected.video && video == 0) problems.emplace_back("no video stream");
  // An unset count is skipped. Otherwise the match is exact, so a surplus track is a problem just
  // as a missing one is.
  const auto tracks = [&](std::optional<int> wanted, int found, const char* kind) {
    if (wanted && *wanted != found) {
      problems.push_back(std::to_string(found) + " " + kind + " track(s) instead of " +
                         std::to_string(*wanted));
    }
  };
  tracks(expected.audio_tracks, audio, "audio");
  tracks(expected.subtitle_tracks, subtitles, "subtitle");
  for (auto& problem : recording_tag_problems(expected.recording_tags, output_probe))
    problems.push_back(std::move(problem));
  // Without a video stream, depth and HDR kind have nothing to describe; a missing one has been
  // reported above.
  if (!expected.video || video == 0) return problems;

  // More bits than expected pass: 10-bit video satisfies an expected 8.
  const int depth = source_bit_depth(record);
  if (depth < expected.bit_depth) {
    problems.push_back(std::to_string(depth) + "-bit video instead of at least " +
                       std::to_string(expected.bit_depth) + "-bit");
  }
  const std::string found = hdr_kind(record);
  bool kind_kept = found == expected.hdr_type;
  // HDR10+ is HDR10 with dynamic metadata added, so it fulfils an expected HDR10; the reverse does
  // not hold.
  if (expected.hdr_type == HDR_TYPE_HDR10) kind_kept = kind_kept || found == HDR_TYPE_HDR10_PLUS;
  // With the metadata confirmed, the probe need not name Dolby Vision itself: any record marked
  // HDR is accepted.
  if (expected.hdr_type == HDR_TYPE_DOLBY_VISION && expected.dynamic_metadata_confirmed)
    kind_kept = kind_kept || record.is_hdr;
  if (!kind_kept)
    problems.push_back(kind_name(found) + " instead of " + kind_name(expected.hdr_type));
  if (expected.mastering_display && !record.has_mastering_display)
    problems.emplace_back("the HDR mastering display metadata is missing");
  return problems;
}

std::vector<std::string> decode_problems(const fs::path& ffmpeg, const fs::path& output,
                                         std::optional<double> duration) {
  std::vector<std::string> problems;
  // Must stay equal to `DECODED_SECONDS`: this text goes to ffmpeg, while the constant decides
  // below when the two ends cover the whole file.
  const std::string seconds = "2";
  // Two ends of 2 seconds cover 4, so an output of 3.5 seconds is decoded once in full, and one of
  // 10 seconds only at its start and end.
  if (duration && *duration <= 2 * DECODED_SECONDS) {
    if (auto error = decode(ffmpeg, output, {}, {}))
      problems.push_back("the output does not decode cleanly: " + *error);
    return problems;
  }
  // The two decodes run side by side: each is mostly ffmpeg starting up, on one core.
  auto last = std::async(std::launch::async, [&] {
    // `-sseof` with a negative value seeks back from the end of the file, so it has to stand
    // before the input.
    return decode(ffmpeg, output, {"-sseof", "-" + seconds}, {});
  });
  // Runs on the calling thread while the other decode works. That task refers to this function's
  // locals; `last.get()` waits for it, and the future's destructor would do so if this call threw.
  const std::optional<std::string> first_error = decode(ffmpeg, output, {}, {"-t", seconds});
  const std::optional<std::string> last_error = last.get();
  if (first_error)
    problems.push_back("the first " + seconds + " seconds do not decode cleanly: " + *first_error);
  if (last_error)
    problems.push_back("the last " + seconds + " seconds do not decode cleanly: " + *last_error);
  return problems;
}

// Blocks until the decodes have ended. They run even when the streams already showed problems, so
// the text can name both sorts.
OutputVerification verify_output(const OutputExpectation& expected, const json& output_probe,
                                 const fs::path& ffmpeg, const fs::path& output) {
  OutputVerification result;
  result.problems = stream_problems(expected, output_probe);
  // With no streams listed there is nothing to decode, and `stream_problems` has already reported
  // the output as unreadable.
  const bool readable = !array_member(output_probe, "streams").empty();
  if (readable) {
    for (auto& problem : decode_problems(ffmpeg, output, probe_duration(output_probe)))
      result.problems.push_back(std::move(problem));
  }
  result.verified = result.problems.empty();
  return result;
}

}  // namespace trevana
