/*
 * Keeps the live figures of running encodes and turns them, together with the queue's open work,
 * into the texts and percentages of a progress snapshot. An encode registers its source path,
 * later reports find that path through the thread context, and unregistering removes it. The three
 * maps and the override texts are guarded by one lock, while a revision counter also moves when
 * the queue changes. Nothing is drawn here: a snapshot copies the state under the lock and does
 * its formatting afterwards.
 */
#include "queue/progress_registry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/encode_thread_context.h"
#include "app/text_util.h"
#include "engine/run_flags.h"
#include "policy/formatting.h"
#include "queue/queue_model.h"

namespace trevana {

namespace {

// Rounds to the nearest tenth, so 99.96 prints as "100.0", unlike the queue percentage, which is
// cut down to a whole number.
std::string one_decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A private copy of one encode's figures, so that sorting and formatting need no lock.
struct ActiveLine {
  std::string path;
  std::string name;
  double percent;
  double speed;
  std::optional<double> eta;
};

}  // namespace

ProgressRegistry::ProgressRegistry(QueueManager& queue, const RunFlags& flags)
    : queue_(queue), flags_(flags) {
  // Runs under the queue's lock, on whichever thread changed it: only counts a revision.
  queue_subscription_ = queue_.subscribe([this](const QueueChange&) { revision_.fetch_add(1); });
}

// The callback captures `this`, so it has to be withdrawn before the object goes away.
ProgressRegistry::~ProgressRegistry() { queue_.unsubscribe(queue_subscription_); }

void ProgressRegistry::register_active_encode(const std::string& src_path) {
  // The progress and duration setters take no path; they read it from here, so this must be set
  // before the encode reports anything.
  encode_thread_context().src_file = src_path;
  {
    // The three maps gain and lose a path together under one lock. Readers walk the progress map
    // and use at() on the other two, which would throw if a key were missing there.
    std::lock_guard lock(active_encode_lock);
    active_encode_progress[src_path] = 0.0;
    active_encode_speed[src_path] = 0.0;
    active_encode_duration[src_path] = 0.0;
  }
  render_active_encode_display();
}

void ProgressRegistry::unregister_active_encode(const std::string& src_path) {
  {
    std::lock_guard lock(active_encode_lock);
    active_encode_progress.erase(src_path);
    active_encode_speed.erase(src_path);
    active_encode_duration.erase(src_path);
  }
  // From here on, reports made through this context go to the general status fields instead of an
  // encode's entry.
  encode_thread_context().src_file.reset();
  render_active_encode_display();
}

void ProgressRegistry::set_active_encode_duration(std::optional<double> seconds) {
  const auto& src_file = encode_thread_context().src_file;
  if (!src_file) return;
  const std::string path = *src_file;
  {
    std::lock_guard lock(active_encode_lock);
    auto it = active_encode_duration.find(path);
    if (it != active_encode_duration.end()) {
      // An unknown duration is stored as 0, which the estimates below read as "not known".
      it->second = seconds.value_or(0.0);
      changed_locked();
    }
  }
  // The queue is updated after the registry's lock is released, so this method never holds that
  // lock while calling into the queue. Null, zero, negative and non-finite values leave the item's
  // stored duration as it was.
  if (seconds && std::isfinite(*seconds) && *seconds > 0) {
    const double duration = *seconds;
    queue_.update_first([&](const QueueItem& item) { return item.src_path == path; },
                        [&](QueueItem& item) { item.src_info.set_duration(duration); });
  }
}

// Works in two ways. Within an encode, value and speed go to that encode's entry and the label is
// ignored; elsewhere, value and label become overrides that the next snapshot shows.
void ProgressRegistry::set_progress_state(std::optional<double> value,
                                          std::optional<std::string> label,
                                          std::optional<double> speed) {
  const auto& src_file = encode_thread_context().src_file;
  if (src_file) {
    if (value) {
      std::lock_guard lock(active_encode_lock);
      auto progress = active_encode_progress.find(*src_file);
      // A report for a path no longer registered is dropped, so a late one can't bring back an
      // entry in only some of the maps.
      if (progress != active_encode_progress.end()) {
        progress->second = *value;
        // A report without a speed keeps the last one; a speed without a value is not stored at
        // all.
        if (speed) active_encode_speed[*src_file] = *speed;
      }
    }
    render_active_encode_display();
    return;
  }
  if (!value && !label) return;
  std::lock_guard lock(active_encode_lock);
  if (value) file_progress_ = value;
  if (label) file_progress_label_ = std::move(label);
  changed_locked();
}

void ProgressRegistry::set_current_file_text(std::string_view text) {
  // Within an encode the given text is dropped, because the snapshot builds its own from the
  // registered encodes.
  if (encode_thread_context().src_file) {
    render_active_encode_display();
    return;
  }
  std::lock_guard lock(active_encode_lock);
  current_file_text_ = std::string(text);
  changed_locked();
}

// Drops the three overrides, so the next snapshot falls back to figures computed from the maps. It
// takes the lock itself, which is why callers close their locked scope first.
void ProgressRegistry::render_active_encode_display() {
  std::lock_guard lock(active_encode_lock);
  current_file_text_.reset();
  file_progress_.reset();
  file_progress_label_.reset();
  changed_locked();
}

std::optional<double> ProgressRegistry::estimate_encode_eta(double duration, double percent,
                                                            double speed) {
  // Written as a negated comparison so that NaN is turned away along with zero and negatives.
  // Example: 600 seconds at 25 percent and speed 2 leave 600 * 0.75 / 2 = 225 seconds.
  if (!(duration > 0) || !(speed > 0)) return std::nullopt;
  return duration * std::max(0.0, 1.0 - percent / 100.0) / speed;
}

double ProgressRegistry::queue_finished_percent(long long finished, long long total) {
  if (total <= 0) return 0.0;
  // Clamping keeps the result within 0 to 100 even if the counts disagree; 3 of 8 gives 37.5.
  return 100.0 * static_cast<double>(std::clamp(finished, 0LL, total)) / static_cast<double>(total);
}

std::string ProgressRegistry::queue_percent_text(double percent) {
  // Rounded down, so 99.9 shows as "99%" and "100%" is not shown early.
  return std::to_string(static_cast<long long>(std::floor(std::clamp(percent, 0.0, 100.0)))) + "%";
}

std::pair<std::optional<double>, bool> ProgressRegistry::estimate_remaining_queue_eta(
    double total_speed) const {
  if (!(total_speed > 0)) return {std::nullopt, false};
  return remaining_queue_eta(queue_.open_work(), total_speed);
}

// Returns the seconds left and whether they rest on guessed durations. Example: a pending item of
// 700 s, a running one of 500 s at 40 percent and a pending unknown one give an average of 600, so
// 700 + 600 + 300 = 1600 s of work, or 800 s at speed 2, marked approximate.
std::pair<std::optional<double>, bool> ProgressRegistry::remaining_queue_eta(
    const OpenWork& work, double total_speed) const {
  if (!(total_speed > 0)) return {std::nullopt, false};
  std::map<std::string, double> progress;
  std::map<std::string, double> durations;
  {
    std::lock_guard lock(active_encode_lock);
    progress = active_encode_progress;
    durations = active_encode_duration;
  }
  const long long unknown = work.open_count - work.known_count;
  const double average =
      work.known_count > 0 ? work.known_duration_sum / static_cast<double>(work.known_count) : 0.0;
  // Without a single known duration there is no average to stand in for the unknown ones, so no
  // time is given.
  if (unknown > 0 && average <= 0) return {std::nullopt, true};

  bool approximate = unknown > 0;
  // Pending items count whole, an unknown duration as the average.
  double remaining =
      work.pending_known_duration_sum + static_cast<double>(work.pending_unknown_count) * average;
  // A running item counts what is left of it: the registry's duration and percent when its source
  // is registered (the average when the registry does not know the duration yet).
  for (const OpenWork::Running& item : work.running) {
    double duration = item.duration > 0 ? item.duration : average;
    double percent = 0;
    auto registered = durations.find(item.src_path);
    if (registered != durations.end()) {
      // The registry's duration replaces the queue's. An item that isn't registered keeps percent
      // 0 and counts whole.
      duration = registered->second;
      if (!(duration > 0)) {
        duration = average;
        approximate = true;
      }
      percent = progress.count(item.src_path) ? progress[item.src_path] : 0.0;
    }
    remaining += duration * std::max(0.0, 1.0 - percent / 100.0);
  }
  return {remaining / total_speed, approximate};
}

std::map<std::string, ProgressRegistry::ActiveEncode> ProgressRegistry::active_encodes() const {
  std::lock_guard lock(active_encode_lock);
  std::map<std::string, ActiveEncode> result;
  for (const auto& [path, progress] : active_encode_progress) {
    result[path] =
        ActiveEncode{progress, active_encode_speed.at(path), active_encode_duration.at(path)};
  }
  return result;
}

bool ProgressRegistry::has_active_encodes() const {
  std::lock_guard lock(active_encode_lock);
  return !active_encode_progress.empty();
}

ProgressSnapshot ProgressRegistry::progress_snapshot() const {
  ProgressSnapshot snapshot;
  std::vector<ActiveLine> lines;
  std::optional<std::string> current_file_text;
  std::optional<double> file_progress;
  std::optional<std::string> file_progress_label;
  {
    std::lock_guard lock(active_encode_lock);
    // Read before the queue is asked for its open work: a queue change arriving later raises the
    // counter past this number, so it isn't mistaken for one already covered.
    snapshot.revision = revision_.load();
    for (const auto& [path, percent] : active_encode_progress) {
      const double speed = active_encode_speed.at(path);
      lines.push_back({path, file_name_of(path), percent, speed,
                       estimate_encode_eta(active_encode_duration.at(path), percent, speed)});
    }
    current_file_text = current_file_text_;
    file_progress = file_progress_;
    file_progress_label = file_progress_label_;
  }
  const OpenWork work = queue_.open_work();
  snapshot.queue_progress =
      queue_finished_percent(work.item_count - work.open_count, work.item_count);
  snapshot.queue_progress_label = queue_percent_text(snapshot.queue_progress);
  // Sorted by name regardless of ASCII case; the path decides between equal names from different
  // folders, which keeps the row order steady from one snapshot to the next.
  std::sort(lines.begin(), lines.end(), [](const ActiveLine& a, const ActiveLine& b) {
    const std::string la = to_lower_ascii(a.name), lb = to_lower_ascii(b.name);
    return la != lb ? la < lb : a.path < b.path;
  });

  if (lines.empty()) {
    snapshot.current_file_text = flags_.queue_running.load() ? "Done" : "Ready";
    snapshot.file_progress = 0.0;
    snapshot.file_progress_label = "0.0%";
    snapshot.active_header = "No active encodes";
  } else {
    double percent_sum = 0;
    double total_speed = 0;
    bool every_eta_known = true;
    std::optional<double> longest_eta;  // of the encodes that have one
    for (const auto& line : lines) {
      percent_sum += line.percent;
      total_speed += line.speed;
      if (line.eta)
        longest_eta = std::max(longest_eta.value_or(0.0), *line.eta);
      else
        every_eta_known = false;
      snapshot.active_rows.push_back(
          {line.path, line.name, line.percent, line.speed, one_decimal(line.speed) + "x",
           one_decimal(line.percent) + "%", "ETA " + format_eta(line.eta)});
    }
    // A plain mean that ignores length: a short file at 80 percent and a long one at 20 percent
    // show 50.
    const double average = percent_sum / static_cast<double>(lines.size());
    // One encode without an estimate makes the active ETA unknown, yet the longest known one still
    // serves as the lower bound for the queue below.
    const std::optional<double> active_eta = every_eta_known ? longest_eta : std::nullopt;
    snapshot.current_file_text =
        lines.size() == 1 ? "Encoding: " + lines.front().name
                          : "Encoding " + std::to_string(lines.size()) + " files concurrently";
    snapshot.file_progress = average;
    snapshot.file_progress_label = "Total " + one_decimal(total_speed) + "x  |  Avg " +
                                   one_decimal(average) + "%  |  Active ETA " +
                                   format_eta(active_eta);
    // Example: two encodes with 600 s left each, at speeds 3 and 1, give 1200 / 4 = 300 s, but the
    // slower one alone needs 600 s, so 600 is shown.
    auto [queue_eta, approximate] = remaining_queue_eta(work, total_speed);
    // The queue estimate spreads the combined speed over all that is left, as if the work could be
    // shared out evenly; but the queue cannot end before its slowest active encode does.
    if (queue_eta && longest_eta) queue_eta = std::max(*queue_eta, *longest_eta);
    snapshot.queue_progress_label +=
        "  |  Queue ETA " + std::string(approximate ? "~" : "") + format_eta(queue_eta);
    snapshot.active_header = "Active encodes (" + std::to_string(lines.size()) + ")";
  }
  // Texts set outside an encode stand until the next redraw.
  if (current_file_text) snapshot.current_file_text = *current_file_text;
  // Each override replaces its own field only, so a value set without a label keeps the computed
  // label.
  if (file_progress) snapshot.file_progress = *file_progress;
  if (file_progress_label) snapshot.file_progress_label = *file_progress_label;
  // Paused encodes keep their last figures, but nothing moves: the label says so first.
  if (flags_.queue_running.load() && flags_.paused.load()) snapshot.current_file_text = "Paused";
  return snapshot;
}

}  // namespace trevana
