// History and statistics: what the queue has achieved, shown in two text views of the window.
//
// The history view gets a block of lines per converted file; the statistics view shows the totals
// of files and sizes with the space saved. Both are rebuilt from the queue when the queue starts
// or is restored, so they reflect the persisted outcomes, and each finished file appends its block
// during a run. The counters behind them live in QueueStatistics (engine/queue_statistics.h);
// this component recomputes them in the rebuild and adds finished files.
//
// Threads: every entry point may be called from any thread; the view changes and the counter
// changes of the rebuild run on the UI thread and the caller waits for them. The counters are read
// and written under `queue_accounting_lock` (workers change them concurrently), and the lock is
// never held across a hand-off to the UI thread. The two ffprobe runs of a finished file run on
// the calling thread before the hand-off (when the caller has not made them already), so a worker
// that records a file blocks for them while the UI thread stays free. Once the UI task queue has
// closed, calls return without effect. Errors: nothing raises; a failed probe becomes a line of the
// history block.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "policy/probe_record.h"

namespace trevana {

class ActivityLog;
class Host;
class MediaProber;
class QueueManager;
class UiTaskQueue;
struct EncodePlan;
struct QueueStatistics;

inline constexpr std::string_view HISTORY_PLACEHOLDER =
    "History appears after the first conversion.";
inline constexpr std::string_view STATISTICS_PLACEHOLDER =
    "Queue progress appears after the first conversion.";

struct HistoryDependencies {
  UiTaskQueue& ui;
  Host& host;
  ActivityLog&
      logs;  // the history view goes through it (its placeholder goes with the first entry)
  QueueStatistics& statistics;
  QueueManager& queue;
  const MediaProber& prober;
  std::function<void()> save;  // asks for a save of the queue state file (on the UI thread)
};

class HistoryStats {
 public:
  explicit HistoryStats(HistoryDependencies dependencies);
  ~HistoryStats();
  HistoryStats(const HistoryStats&) = delete;
  HistoryStats& operator=(const HistoryStats&) = delete;

  // The rebuild: counters from the queue (sizes of done items filled from their files when not
  // stored, and written back to the items), the history view rewritten with one block per done
  // item, the statistics view rewritten, the state file saved.
  void restore_queue_history_and_stats();

  // One new "done" file, after the runner has marked the item and counted it in
  // `completed_videos`: adds the sizes to the totals, appends the file's
  // block (sizes, then format, codec, resolution, bit rate, audio and subtitles of the output, then
  // "  Verification: {verification}" when given) and rewrites the statistics view. `src_size` is
  // in bytes. `plan` is the plan the item was encoded with: the block's output format and its
  // "Audio: Removed" follow it, not the settings of the moment, which may have changed since the
  // item was queued. The source's probe record and the output's raw probe are read with ffprobe
  // unless the caller passes the ones it has. The block is made on the calling thread; the
  // counters and views change on the UI thread, handed over without waiting (at once when called
  // there).
  void record_history_and_stats(const std::string& src_path, const std::string& output_path,
                                long long src_size, const EncodePlan& plan,
                                const ProbeRecord* source_record = nullptr,
                                const nlohmann::ordered_json* output_probe = nullptr,
                                const std::optional<std::string>& verification = std::nullopt);

  // Rewrites the statistics view from the counters (handed to the UI thread without waiting).
  void update_stats_tab();

  // Short container names for the history: the first comma-separated part of ffprobe's container
  // name, mapped ("mov" -> "mp4", "matroska" -> "mkv", ...); other names unchanged.
  static const std::map<std::string, std::string, std::less<>>& container_alias_map();
  static std::string container_alias(std::string_view format_name);

  // The five lines of the statistics view.
  struct Totals {
    long long total_videos = 0;
    long long completed_videos = 0;
    long long skipped_files = 0;
    double original_size_total = 0;
    double final_size_total = 0;
  };
  static std::string statistics_text(const Totals& totals);

  // The probe lines of a finished file's block ("  Format: ..." to "  Subtitles: ..."), from the
  // source's probe record and the output's raw probe; or, when the output could not be probed,
  // "⚠️ Failed to probe output file: {error}" after the lines made so far. `output_format` and
  // `remove_audio` are those of the item's plan.
  static std::string output_report(const ProbeRecord& source_record,
                                   const nlohmann::ordered_json& output_probe,
                                   const std::string& output_path, const std::string& output_format,
                                   bool remove_audio);

 private:
  void rebuild_on_ui_thread();
  void update_stats_on_ui_thread();

  HistoryDependencies d_;
  // Read by the work handed to the UI thread: false once this object is destroyed (UI thread).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace trevana
