/*
 * Keeps the history text and the statistics view in step with the queue, in two ways. A rebuild
 * goes through all items and replaces the text and the counters; a finished file appends one block
 * and adds its sizes to the totals. For a finished file the measuring and probing happen on the
 * calling thread, and only the ready text is handed to the UI thread. The counters are shared, so
 * they are read and written under queue_accounting_lock, and both ways end by refreshing the view
 * from them.
 */
#include "queue/history.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/activity_log.h"
#include "app/host.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/encode_plan.h"
#include "engine/media_probe.h"
#include "engine/output_paths.h"
#include "engine/queue_statistics.h"
#include "policy/formatting.h"
#include "policy/record_values.h"
#include "queue/queue_model.h"

namespace trevana {

namespace {

using json = nlohmann::ordered_json;

const std::string ARROW = " \xE2\x86\x92 ";  // " → "

std::string file_name_of(const std::string& path) {
  return path_to_utf8(path_from_utf8(path).filename());
}

// Size of an existing regular file in bytes; nothing when it is missing or cannot be measured.
std::optional<long long> file_size_of(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  // The error_code overload reports a missing file or a folder through ec instead of throwing, so
  // callers can fall back to 0.
  const auto size = std::filesystem::file_size(path_from_utf8(path), ec);
  if (ec) return std::nullopt;
  return static_cast<long long>(size);
}

// A bit rate in bits per second as whole kilobits (rounded down), or nothing.
std::optional<long long> kbps_of(const json& object, std::string_view key) {
  const auto value = record_values::member_number(object, key);
  if (!value || *value < 0) return std::nullopt;
  // 1,999 bits per second gives 1. A negative or missing rate has already returned nothing, which
  // the report shows as "Unknown".
  return record_values::saturating_truncate(std::floor(*value / 1000.0));
}

std::string text_or(const std::optional<std::string>& value, std::string_view fallback) {
  return value && !value->empty() ? *value : std::string(fallback);
}

std::string number_text(const json& object, std::string_view key, std::string_view fallback) {
  const auto value = record_values::member_number(object, key);
  if (!value) return std::string(fallback);
  return std::to_string(record_values::saturating_truncate(*value));
}

// The first stream of a kind in a raw probe (an empty object when there is none).
const json& first_stream(const json& streams, std::string_view kind) {
  // Static, because the function returns a reference: the empty object has to outlive the call.
  // Callers can read keys from the result without checking for a missing stream first.
  static const json none = json::object();
  for (const auto& stream : streams) {
    if (!stream.is_object()) continue;
    const auto type = record_values::member_text(stream, "codec_type");
    if (type && *type == kind) return stream;
  }
  return none;
}

std::string two_decimals(double value) {
  char text[64];
  // snprintf cuts the text to fit the buffer, so a huge value is shortened and cannot write past
  // the end.
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

HistoryStats::HistoryStats(HistoryDependencies dependencies) : d_(std::move(dependencies)) {}

// Tasks still waiting in the UI queue hold their own copy of alive_ and test it before they touch
// this object. Destruction must therefore not overlap with such a task while it runs.
HistoryStats::~HistoryStats() { *alive_ = false; }

const std::map<std::string, std::string, std::less<>>& HistoryStats::container_alias_map() {
  static const std::map<std::string, std::string, std::less<>> aliases = {
      {"mov", "mp4"}, {"matroska", "mkv"}, {"mpegts", "ts"}, {"mpegvideo", "mpg"}, {"webm", "webm"},
      {"avi", "avi"}, {"flv", "flv"},      {"3gp", "3gp"},   {"wmv", "wmv"}};
  return aliases;
}

std::string HistoryStats::container_alias(std::string_view format_name) {
  // ffprobe names some containers by a list: "mov,mp4,m4a,3gp,3g2,mj2" is looked up as "mov" and
  // shown as "mp4". Without a comma, find returns npos and the whole name is used. A name that is
  // not in the map is shown unchanged.
  const std::string_view first = format_name.substr(0, format_name.find(','));
  const auto& aliases = container_alias_map();
  const auto it = aliases.find(first);
  return it != aliases.end() ? it->second : std::string(first);
}

std::string HistoryStats::statistics_text(const Totals& t) {
  // From 1000 bytes to 250 the savings are 750 and 75.00%. Outputs larger than their sources make
  // both numbers negative.
  const double savings = t.original_size_total - t.final_size_total;
  // With no original size recorded the percentage is 0, which avoids a division by zero.
  const double percent = t.original_size_total != 0 ? 100.0 * savings / t.original_size_total : 0;
  std::string text;
  // Skipped files are taken out of the second number: 10 files with 2 skipped and 5 done read
  // "5/8".
  text += "🗂️ Total Files Encoded: " + std::to_string(t.completed_videos) + "/" +
          std::to_string(t.total_videos - t.skipped_files) + "\n";
  text += "⏭️ Total Skipped Files: " + std::to_string(t.skipped_files) + "\n";
  text += "💾 Total Original Size: " + format_size(t.original_size_total) + "\n";
  text += "📦 Total Final Size: " + format_size(t.final_size_total) + "\n";
  text += "✅ Total Savings: " + format_size(savings) + " (" + two_decimals(percent) + "%)\n";
  return text;
}

std::string HistoryStats::output_report(const ProbeRecord& source_record, const json& output_probe,
                                        const std::string& output_path,
                                        const std::string& output_format, bool remove_audio) {
  // Declared outside the try block so that lines finished before an exception stay in the report,
  // with the warning added after them.
  std::string lines;
  try {
    // ffprobe gives an empty document for a file it cannot read (missing, not media).
    const auto streams_it =
        output_probe.is_object() ? output_probe.find("streams") : output_probe.end();
    if (streams_it == output_probe.end() || !streams_it->is_array()) {
      throw std::runtime_error("ffprobe could not read " + output_path);
    }
    const json& streams = *streams_it;
    // Both references point into output_probe or to the shared empty object, so nothing is copied
    // and they stay valid while output_probe does.
    const json& video = first_stream(streams, "video");
    const json& audio = first_stream(streams, "audio");
    // Being a named static, it lets the conditional below yield a reference; a temporary there
    // would make it copy the format object.
    static const json no_format = json::object();
    const auto format_it = output_probe.find("format");
    const json& format =
        format_it != output_probe.end() && format_it->is_object() ? *format_it : no_format;

    // The source side is an ffprobe format name and goes through the alias, while the output side
    // is already a file extension taken from the plan.
    lines += "  Format: " + container_alias(text_or(source_record.format, "Unknown")) + ARROW +
             output_format + "\n";

    lines += "  Codec: " + text_or(source_record.codec, "Unknown") + ARROW +
             text_or(record_values::member_text(video, "codec_name"), "Unknown") + "\n";

    // An unprobed source has no sides to tell.
    const auto source_side = [&source_record](int side) {
      return source_record.probed ? std::to_string(side) : std::string("?");
    };
    lines += "  Resolution: " + source_side(source_record.width) + "x" +
             source_side(source_record.height) + ARROW + number_text(video, "width", "?") + "x" +
             number_text(video, "height", "?") + "\n";

    // A negative source rate is shown as 0, and the integer division rounds down like kbps_of:
    // 1,999,999 gives 1999 on both sides of the arrow.
    const long long in_kbps = std::max(0LL, source_record.bitrate) / 1000;
    auto out_kbps = kbps_of(video, "bit_rate");
    // Some containers, Matroska among them, often give no rate per stream. The rate of the whole
    // file is used then, which includes audio and other streams, so it can be higher than that of
    // the video alone.
    if (!out_kbps) out_kbps = kbps_of(format, "bit_rate");
    lines += "  Bitrate: " + std::to_string(in_kbps) + " kbps" + ARROW +
             (out_kbps ? std::to_string(*out_kbps) : std::string("Unknown")) + " kbps\n";

    // An empty object means the output has no audio stream. The source is not consulted, so this
    // line describes the output only.
    if (remove_audio || audio.empty()) {
      lines += "  Audio: Removed\n";
    } else {
      const auto rate = kbps_of(audio, "bit_rate");
      lines += "  Audio: " + text_or(record_values::member_text(audio, "codec_name"), "Unknown") +
               " @ " + (rate ? std::to_string(*rate) : std::string("Unknown")) + " kbps " +
               number_text(audio, "channels", "Unknown") + "ch\n";
    }

    std::vector<std::string> languages;
    for (const auto& stream : streams) {
      // A stream without a codec_type yields an empty optional, which is unequal to "subtitle" and
      // is passed over as well.
      if (!stream.is_object() || record_values::member_text(stream, "codec_type") != "subtitle") {
        continue;
      }
      std::optional<std::string> language;
      if (const auto tags = stream.find("tags"); tags != stream.end() && tags->is_object()) {
        language = record_values::member_text(*tags, "language");
      }
      // "und" is the ISO 639-2 code for an undetermined language. Each subtitle stream adds one
      // entry, tagged or not, so the list length is also the stream count: one English and one
      // untagged stream give "2 stream(s) [eng, und]".
      languages.push_back(text_or(language, "und"));
    }
    if (languages.empty()) {
      lines += "  Subtitles: None\n";
    } else {
      std::string joined;
      for (size_t i = 0; i < languages.size(); ++i) joined += (i ? ", " : "") + languages[i];
      lines += "  Subtitles: " + std::to_string(languages.size()) + " stream(s) [" + joined + "]\n";
    }
  } catch (const std::exception& e) {
    lines += std::string("⚠️ Failed to probe output file: ") + e.what() + "\n";
  }
  return lines;
}

// --- Rebuild -------------------------------------------------------------------------------------

void HistoryStats::restore_queue_history_and_stats() {
  try {
    // The rebuild changes the views, so it has to run on the UI thread. When the UI queue is
    // closed it is given up quietly, leaving the history and counters as they were.
    d_.ui.call_on_ui_thread([this] { rebuild_on_ui_thread(); });
  } catch (const UiQueueClosed&) {
  }
}

void HistoryStats::rebuild_on_ui_thread() {
  // Works on a snapshot, so the sizes found below go back to the queue by item id and into the
  // local totals separately.
  const std::vector<QueueItem> items = d_.queue.snapshot();
  long long done = 0;
  long long skipped = 0;
  double original_total = 0;
  double final_total = 0;
  std::string history;
  for (const auto& item : items) {
    if (item.status == ItemStatus::Skipped) ++skipped;
    if (item.status != ItemStatus::Done) continue;
    ++done;
    // Sizes that were not stored (older files, an output that could not be measured) are taken
    // from the files now and kept on the item, so the next save stores them.
    long long original = item.original_size;
    long long output = item.output_size;
    // Zero stands for "not stored". A file that is missing now stays at 0, adds nothing to the
    // totals and is looked for again at the next rebuild.
    if (original == 0) original = file_size_of(item.src_path).value_or(0);
    if (output == 0 && item.output_path) output = file_size_of(*item.output_path).value_or(0);
    if (original != item.original_size || output != item.output_size) {
      d_.queue.update(item.id, [&](QueueItem& stored) {
        // Checked again on the stored item, because a size may have been written since the
        // snapshot was taken; that one is kept.
        if (stored.original_size == 0) stored.original_size = original;
        if (stored.output_size == 0) stored.output_size = output;
      });
    }
    original_total += static_cast<double>(original);
    final_total += static_cast<double>(output);
    // Rebuilt blocks use only what the item stores and the file sizes. No file is probed, so the
    // format, codec and stream lines of output_report do not appear in them.
    history += file_name_of(item.src_path) + ":\n";
    history += "  Size: " + format_size(static_cast<double>(original)) + ARROW +
               format_size(static_cast<double>(output)) + "\n";
    if (item.output_path && !item.output_path->empty()) {
      history += "  Output: " + *item.output_path + "\n";
    }
    if (item.verification) history += "  Verification: " + *item.verification + "\n";
    history += "\n";
  }
  if (done == 0) history = std::string(HISTORY_PLACEHOLDER) + "\n";

  const auto total = static_cast<long long>(items.size());
  {
    // The counters are assigned, not added to, so a repeated rebuild does not count a file twice.
    // The lock is released at the end of this block because update_stats_on_ui_thread takes it
    // again.
    std::lock_guard lock(d_.statistics.queue_accounting_lock);
    d_.statistics.total_videos = total;
    d_.statistics.completed_videos = done;
    d_.statistics.skipped_files = skipped;
    d_.statistics.skipped_size_total = 0;
    d_.statistics.original_size_total = original_total;
    d_.statistics.final_size_total = final_total;
  }
  d_.logs.set_history_text(history, done == 0);

  update_stats_on_ui_thread();
  // Runs after the loop has put the measured sizes on the items, so that this save can include
  // them.
  if (d_.save) d_.save();
}

// --- One finished file ---------------------------------------------------------------------------

void HistoryStats::record_history_and_stats(const std::string& src_path,
                                            const std::string& output_path, long long src_size,
                                            const EncodePlan& plan,
                                            const ProbeRecord* known_source_record,
                                            const json* known_output_probe,
                                            const std::optional<std::string>& verification) {
  // Measured and probed on the calling thread (a worker, usually), so the UI thread does not wait
  // for ffprobe; only the view and counter changes are handed over.
  const long long output_size = file_size_of(output_path).value_or(0);
  // A null pointer means the caller has no record, and only then is the source probed here. The
  // output probe below follows the same rule, so a caller that passes both spares two ffprobe
  // runs.
  const ProbeRecord source_record =
      known_source_record ? *known_source_record : d_.prober.ffprobe_info(path_from_utf8(src_path));
  const json output_probe = known_output_probe
                                ? *known_output_probe
                                : d_.prober.ffprobe_full_info(path_from_utf8(output_path));

  // The extension comes from the plan and the source path, not from the name of the output file.
  const std::string output_format = planned_output_extension(plan, path_from_utf8(src_path));
  const bool remove_audio = plan.remove_audio;

  std::string block = file_name_of(src_path) + ":\n";
  block += "  Size: " + format_size(static_cast<double>(src_size)) + ARROW +
           format_size(static_cast<double>(output_size)) + "\n";
  block += output_report(source_record, output_probe, output_path, output_format, remove_audio);
  if (verification) block += "  Verification: " + *verification + "\n";

  // Handed over without waiting: a worker never waits for the UI thread.
  d_.ui.run_on_ui_thread([this, alive = alive_, src_size, output_size, block = std::move(block)] {
    if (!*alive) return;
    {
      // Only the two size totals change here. The completed and skipped counts are left alone, so
      // a caller must not rely on this method to count the file.
      std::lock_guard lock(d_.statistics.queue_accounting_lock);
      d_.statistics.original_size_total += static_cast<double>(src_size);
      d_.statistics.final_size_total += static_cast<double>(output_size);
    }
    d_.logs.append_history_text(block);
    update_stats_on_ui_thread();
    // The blank line separates this block from the next one, as in the rebuilt history.
    d_.logs.append_history_text("\n");
  });
}

// --- Statistics view -----------------------------------------------------------------------------

void HistoryStats::update_stats_tab() {
  // May be called from a thread other than the UI thread. The counters are read when the task
  // runs, so the view shows their values at that moment and not those at the time of the call.
  d_.ui.run_on_ui_thread([this, alive = alive_] {
    if (*alive) update_stats_on_ui_thread();
  });
}

void HistoryStats::update_stats_on_ui_thread() {
  Totals totals;
  {
    // The counters are copied together under the lock, so the figures in the view belong to one
    // moment. Formatting and the call to the host come after its release, and threads that update
    // the counters do not wait for the view.
    std::lock_guard lock(d_.statistics.queue_accounting_lock);
    totals.total_videos = d_.statistics.total_videos;
    totals.completed_videos = d_.statistics.completed_videos;
    totals.skipped_files = d_.statistics.skipped_files;
    totals.original_size_total = d_.statistics.original_size_total;
    totals.final_size_total = d_.statistics.final_size_total;
  }
  d_.host.set_statistics_text(statistics_text(totals));
}

}  // namespace trevana
