/*
 * Measures a finished output against its plan by duration, by number of video frames and, when
 * asked for, by decoding the whole file. prove_output runs these in that order and collects facts
 * and problems; the output is proven only when no problem was recorded. The output's frames are
 * counted as packets by ffprobe, while the planned number is worked out from the packet times of
 * the source and the plan's trim and frame rate. A child process that fails, a duration that
 * cannot be read or a frame plan that cannot be worked out is itself recorded as a problem.
 */
#include "engine/output_proof.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include "app/process.h"
#include "app/text_util.h"
#include "policy/record_values.h"

namespace trevana {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Times within a millisecond of a range's edge count as on it.
constexpr double EDGE = 0.001;
// The longest wait for a pass of ffprobe over a file's packets or a full decode, besides the
// length of the video: even a slow drive reads a file faster than it plays.
constexpr std::chrono::minutes LEAST_TIMEOUT{10};

// Numbers as ffprobe writes them, whatever the process locale says.
std::optional<double> number(std::string_view text) {
  text = trim(text);
  // ffprobe writes "N/A" for a value it does not have.
  if (text.empty() || text == "N/A") return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number, so "25fps" gives nothing rather than 25. from_chars also
  // accepts "inf" and "nan", which the last test refuses.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string seconds_text(double seconds) {
  char text[32];
  // to_chars writes no terminating zero, so the end of the text is taken from result.ptr.
  const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1);
  return std::string(text, result.ptr) + " s";
}

// Blank lines are skipped, so an empty result means there was no text at all; count_video_packets
// relies on that.
std::string first_line(const std::string& text) {
  for (const std::string& line : split(text, '\n')) {
    const std::string_view trimmed = trim(line);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

ProcessResult run_ffprobe(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  RunOptions options;
  // Kept apart from the output, so that warnings do not mix with the lines being parsed and
  // ffprobe_failure can quote the error.
  options.process.stderr_mode = StderrMode::Separate;
  options.timeout = timeout;
  return run_process(args, options);
}

// The order matters: an exit code says something only about a process that started and ended by
// itself.
std::optional<std::string> ffprobe_failure(const ProcessResult& result) {
  if (!result.started) return "ffprobe could not be started: " + result.start_error;
  if (result.timed_out) return std::string("ffprobe did not end");
  if (result.exit_code != 0) {
    const std::string error = first_line(result.error_output);
    return error.empty() ? "ffprobe exit code " + std::to_string(result.exit_code) : error;
  }
  return std::nullopt;
}

// ffmpeg's slot rule for a forced rate on a variable-rate output: a frame goes on unless the slot
// of the rate it falls on was taken by a frame before it.
long long frames_at_forced_rate(const std::vector<double>& times, double start, double rate) {
  // At 25 frames per second from 0, the times 0, 0.01, 0.04, 0.05 and 0.08 fall on the slots 0, 0,
  // 1, 1 and 2, so 3 frames are kept. Empty slots are not filled. The times must be in ascending
  // order.
  long long kept = 0;
  long long last_slot = 0;
  for (double t : times) {
    const long long slot = std::llround((t - start) * rate);
    // The test of kept lets the first frame through whatever its slot, even 0 or below.
    if (kept > 0 && slot <= last_slot) continue;
    last_slot = slot;
    ++kept;
  }
  return kept;
}

// The full decode: every video and audio frame of the output, with as many threads as the
// machine has; the first error line, or nothing when it decoded cleanly.
std::optional<std::string> decode_in_full(const fs::path& ffmpeg, const fs::path& output,
                                          std::chrono::milliseconds timeout,
                                          const std::function<bool()>& cancelled) {
  // With "-v error" ffmpeg prints only errors, so any line that is not blank means a failure, and
  // "-xerror" makes it stop at one. The "?" in the maps allows an output without video or without
  // audio. The null format discards the decoded frames, so nothing is written.
  const std::vector<std::string> args = {path_to_utf8(ffmpeg),
                                         "-nostdin",
                                         "-hide_banner",
                                         "-v",
                                         "error",
                                         "-xerror",
                                         "-threads",
                                         "0",
                                         "-i",
                                         path_to_utf8(output),
                                         "-map",
                                         "0:v:0?",
                                         "-map",
                                         "0:a?",
                                         "-f",
                                         "null",
                                         "-"};
  std::unique_ptr<ChildProcess> child;
  try {
    child = ChildProcess::start(args);
  } catch (const std::exception& e) {
    return std::string("ffmpeg could not be started: ") + e.what();
  }
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::string error;
  for (;;) {
    // Reading in slices of 200 ms lets cancellation and the deadline be checked even while ffmpeg
    // prints nothing.
    const auto read = child->read_line_for(200ms);
    if (read.status == ChildProcess::ReadStatus::EndOfOutput) break;
    // Only the first error is kept, but reading goes on so that ffmpeg does not block on a full
    // pipe.
    if (read.status == ChildProcess::ReadStatus::Line && error.empty()) {
      const std::string_view line = trim(read.line);
      if (!line.empty()) error = std::string(line);
    }
    if (cancelled && cancelled()) {
      child->kill();
      child->wait();
      return std::string("the decode was stopped");
    }
    if (std::chrono::steady_clock::now() > until) {
      child->kill();
      child->wait();
      return std::string("the decode did not end");
    }
  }
  const int code = child->wait();
  // A printed error counts even when the exit code is 0, and it is preferred because it tells more
  // than the code.
  if (!error.empty()) return error;
  if (code != 0) return "ffmpeg exit code " + std::to_string(code);
  return std::nullopt;
}

// Cover pictures are listed as video streams too, marked attached_pic; they are passed over so
// that their rate is not taken for the film's. The returned pointer points into the probe and is
// good only as long as the probe is.
const json* first_video_stream(const json* probe) {
  if (!probe || !probe->is_object()) return nullptr;
  const auto streams = probe->find("streams");
  if (streams == probe->end() || !streams->is_array()) return nullptr;
  for (const json& stream : *streams) {
    if (record_values::member_text(stream, "codec_type").value_or("") != "video") continue;
    const auto disposition = stream.find("disposition");
    if (disposition != stream.end() && disposition->is_object() &&
        record_values::member_number(*disposition, "attached_pic").value_or(0) != 0)
      continue;
    return &stream;
  }
  return nullptr;
}

}  // namespace

// Reads a fraction or a plain number: "30000/1001" gives about 29.97. The "0/0" of an unknown rate
// has no usable denominator and gives nothing.
std::optional<double> frame_rate_value(std::string_view text) {
  text = trim(text);
  const size_t slash = text.find('/');
  std::optional<double> rate;
  if (slash == std::string_view::npos) {
    rate = number(text);
  } else {
    const auto num = number(text.substr(0, slash));
    const auto den = number(text.substr(slash + 1));
    if (num && den && *den > 0) rate = *num / *den;
  }
  // A rate above 1000, such as "90000/1", counts as unknown, so it never enters a frame
  // calculation.
  if (!rate || !(*rate > 0) || *rate > 1000) return std::nullopt;
  return rate;
}

// Lists the time of each packet without decoding. The capital V in the stream selector leaves out
// attached pictures, and count_video_packets uses the same selector so that both counts mean the
// same stream.
std::optional<VideoPackets> read_video_packets(const fs::path& ffprobe, const fs::path& file,
                                               std::chrono::milliseconds timeout,
                                               std::string& error) {
  const ProcessResult result =
      run_ffprobe({path_to_utf8(ffprobe), "-v", "error", "-select_streams", "V:0", "-show_entries",
                   "packet=pts_time:format=start_time", "-of", "csv=p=1", path_to_utf8(file)},
                  timeout);
  if (auto failure = ffprobe_failure(result)) {
    error = *failure;
    return std::nullopt;
  }
  VideoPackets packets;
  double start = 0.0;
  // "packet,{pts_time}" (side data of the packet may follow after another ","), then
  // "format,{start_time}".
  const auto first_field = [](std::string_view line) {
    // Both "packet," and "format," are 7 characters long.
    line.remove_prefix(7);
    return line.substr(0, line.find(','));
  };
  for (const std::string& raw : split(result.output, '\n')) {
    const std::string_view line = trim(raw);
    if (starts_with(line, "packet,")) {
      if (const auto t = number(first_field(line))) {
        packets.times.push_back(*t);
      } else {
        // Packets without a time are tallied separately, so planned_frame_count can refuse a plan
        // that depends on times.
        ++packets.untimed;
      }
    } else if (starts_with(line, "format,")) {
      start = number(first_field(line)).value_or(0.0);
    }
  }
  // The start time is known only after the packets have been read, so it is taken off here. The
  // times then count from the beginning of the file, as trim_start does.
  for (double& t : packets.times) t -= start;
  // Packets come in decoding order, where reordered frames give times such as 0, 0.12, 0.04, 0.08.
  // The binary searches in planned_frame_count need them ascending.
  std::sort(packets.times.begin(), packets.times.end());
  return packets;
}

std::optional<long long> count_video_packets(const fs::path& ffprobe, const fs::path& file,
                                             std::chrono::milliseconds timeout,
                                             std::string& error) {
  // ffprobe goes through the packets and counts them, so the number does not rest on what the
  // container declares.
  const ProcessResult result =
      run_ffprobe({path_to_utf8(ffprobe), "-v", "error", "-select_streams", "V:0", "-count_packets",
                   "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path_to_utf8(file)},
                  timeout);
  if (auto failure = ffprobe_failure(result)) {
    error = *failure;
    return std::nullopt;
  }
  const std::string text = first_line(result.output);
  if (text.empty()) return 0;  // no video stream
  const auto count = number(text);
  // number accepts any decimal, so a negative or fractional value is refused before the conversion
  // to an integer. Zero is a valid count, distinct from the empty result of a failed read.
  if (!count || *count < 0 || *count != std::floor(*count)) {
    error = "ffprobe gave no packet count: " + text;
    return std::nullopt;
  }
  return static_cast<long long>(*count);
}

// Returns the number of frames the output should have, or no number and the reason. The cases run
// from those that need no times to those that do, and the later ones rely on the earlier returns.
PlannedFrames planned_frame_count(const VideoPackets& source, const FramePlan& plan) {
  if (plan.timing == FrameTiming::Copy) return {source.count(), {}};
  if (plan.timing == FrameTiming::Unplanned)
    return {std::nullopt, "the encode does not keep to the source's frames"};
  const bool trimmed = plan.trim_start > 0 || plan.trim_length;
  // Missing times matter only where a trim or a rate has to be applied; an untrimmed variable-rate
  // encode needs just the count below.
  if (source.untimed > 0 && (trimmed || plan.timing == FrameTiming::Constant || plan.forced_rate))
    return {std::nullopt, "the source's video packets carry no times"};
  if (!trimmed && !plan.forced_rate && plan.timing == FrameTiming::Variable)
    return {source.count(), {}};

  // The frames inside the range.
  const std::vector<double>& times = source.times;
  // EDGE lets in a frame whose time was rounded just below the start: with a trim at 10 s, a frame
  // at 9.9995 still belongs to the range.
  const auto first = std::lower_bound(times.begin(), times.end(), plan.trim_start - EDGE);
  if (first == times.end()) return {0, {}};
  // The length runs from the first frame kept, not from trim_start. With frames every 0.04 s from
  // 10.00 and a length of 2 s, the limit is 11.999, so the last frame is 11.96 and 50 are kept.
  auto last = times.end();
  if (plan.trim_length)
    last = std::lower_bound(first, times.end(), *first + *plan.trim_length - EDGE);
  const std::vector<double> kept(first, last);
  if (kept.empty()) return {0, {}};

  if (plan.timing == FrameTiming::Variable) {
    if (!plan.forced_rate) return {static_cast<long long>(kept.size()), {}};
    return {frames_at_forced_rate(kept, plan.trim_start, *plan.forced_rate), {}};
  }
  // A rate the encode was told to use goes before the one the output declares.
  const std::optional<double> rate = plan.forced_rate ? plan.forced_rate : plan.output_rate;
  if (!rate) return {std::nullopt, "the output declares no frame rate"};
  // A constant rate repeats and drops frames to fill each slot, so only the last frame's time
  // counts: 1.96 s after the start at 25 frames per second is slot 49, which makes 50 frames.
  return {std::llround((kept.back() - plan.trim_start) * *rate) + 1, {}};
}

long long frame_tolerance(double seconds) {
  // One frame for each full minute, and at least one: 90 s allow 1 frame, 3600 s allow 60.
  return std::max(1LL, static_cast<long long>(std::floor(seconds / 60.0)));
}

std::string OutputProof::text() const {
  if (proven) return std::string(PROVEN_TEXT);
  std::string joined;
  for (const std::string& problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
  // prove_output leaves a proof either proven or with problems, so this text belongs to a proof
  // that it never filled in.
  if (joined.empty()) joined = "not checked";
  return std::string(NOT_PROVEN_PREFIX) + joined;
}

OutputProof prove_output(const ProofInputs& in) {
  OutputProof proof;
  auto& problems = proof.problems;
  const double planned_seconds = in.planned_duration.value_or(0.0);
  // Four times the planned length in milliseconds, but no less than LEAST_TIMEOUT: an hour of
  // video gets four hours, an unknown duration ten minutes. Each child process gets the full time
  // for itself.
  const auto timeout = std::max<std::chrono::milliseconds>(
      LEAST_TIMEOUT, std::chrono::milliseconds(static_cast<long long>(planned_seconds * 4000)));
  try {
    // The duration.
    const double lasts = in.output_probe ? probe_duration(*in.output_probe).value_or(0.0) : 0.0;
    if (planned_seconds <= 0) {
      problems.emplace_back("the planned duration is unknown");
    } else if (lasts <= 0) {
      problems.emplace_back("the output's duration cannot be read");
    } else {
      // The measured values are noted as facts even when they then turn out to be a problem.
      proof.facts.push_back(seconds_text(lasts) + " of " + seconds_text(planned_seconds));
      // One second is much stricter than the 10 s or 5% of the duration check that runs before.
      if (std::abs(lasts - planned_seconds) > 1.0) {
        problems.push_back("the output lasts " + seconds_text(lasts) + ", " +
                           seconds_text(planned_seconds) + " planned");
      }
    }

    // The frames, from packets.
    if (in.expectation.video) {
      FramePlan plan;
      plan.timing = in.expectation.frame_timing;
      plan.forced_rate = in.expectation.forced_frame_rate;
      // Without a readable video stream the rate stays empty, which matters only for a
      // constant-rate plan with no forced rate.
      if (const json* stream = first_video_stream(in.output_probe)) {
        plan.output_rate =
            frame_rate_value(record_values::member_text(*stream, "r_frame_rate").value_or(""));
        if (!plan.output_rate) {
          plan.output_rate =
              frame_rate_value(record_values::member_text(*stream, "avg_frame_rate").value_or(""));
        }
      }
      // Copied video is planned as every packet of the source, so the trim is left out.
      if (plan.timing != FrameTiming::Copy) {
        plan.trim_start = in.trim_start;
        plan.trim_length = in.trim_length;
      }
      std::string error;
      const std::optional<VideoPackets> source =
          read_video_packets(in.ffprobe, in.source, timeout, error);
      std::optional<long long> counted;
      // The output is counted only once the source has been read, so `error` holds the message of
      // the one call that failed.
      if (source) counted = count_video_packets(in.ffprobe, in.output, timeout, error);
      if (!source || !counted) {
        problems.push_back("the video frames cannot be counted: " + error);
      } else {
        const PlannedFrames planned = planned_frame_count(*source, plan);
        if (!planned.frames) {
          problems.push_back("the planned frame count is unknown: " + planned.unknown_because);
        } else {
          proof.facts.push_back(std::to_string(*counted) + " of " +
                                std::to_string(*planned.frames) + " frames");
          const long long allowed = frame_tolerance(planned_seconds);
          if (std::llabs(*counted - *planned.frames) > allowed) {
            problems.push_back("the output has " + std::to_string(*counted) + " video frames, " +
                               std::to_string(*planned.frames) + " planned (±" +
                               std::to_string(allowed) + ")");
          }
        }
      }
    }

    // The whole output, decoded; not worth the time once something else failed.
    if (in.full_decode && problems.empty()) {
      // A decode stopped by `cancelled` comes back as an error too, so a cancelled check ends as
      // not proven.
      if (auto error = decode_in_full(in.ffmpeg, in.output, timeout, in.cancelled)) {
        problems.push_back("the output does not decode in full: " + *error);
      } else {
        proof.facts.emplace_back("decoded in full");
      }
    }
  } catch (const std::exception& e) {
    // An exception becomes a problem like any other, so the caller gets an unproven result instead
    // of having to catch it.
    problems.push_back(std::string("the check failed: ") + e.what());
  }
  proof.proven = problems.empty();
  return proof;
}

}  // namespace trevana
