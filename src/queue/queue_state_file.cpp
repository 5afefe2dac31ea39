#include "queue/queue_state_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "app/activity_log.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/run_flags.h"
#include "engine/settings.h"
#include "policy/encoder_table.h"
#include "policy/record_values.h"
#include "queue/state_file_reader.h"
#include "queue/state_file_text.h"

namespace trevana {

namespace {

using json = nlohmann::ordered_json;

// Reading of stored values. The file may come from an older version or a hand edit, so each
// reader accepts the obvious neighbours of the expected type and throws std::invalid_argument
// (naming the key) for anything else; the loader then skips that one entry.

// A value as it appears in a message: its JSON text, cut after 80 characters.
std::string short_dump(const json& value) {
  std::string text = value.dump(-1, ' ', true, json::error_handler_t::replace);
  if (text.size() > 80) text = text.substr(0, 77) + "...";
  return text;
}

[[noreturn]] void bad_value(std::string_view key, std::string_view expected, const json& value) {
  throw std::invalid_argument(std::string(key) + ": " + std::string(expected) + " expected, got " +
                              short_dump(value));
}

// Whole numbers, texts and truth values through the one tolerant reader (policy/record_values.h);
// missing or null give the fallback, a value it cannot read is an error.
long long whole_number(const json& object, std::string_view key, long long fallback = 0) {
  const json* value = record_values::member_value(object, key);
  if (value == nullptr) return fallback;
  if (auto n = record_values::integer_of(*value)) return *n;
  bad_value(key, "a whole number", *value);
}

std::optional<std::string> optional_text(const json& object, std::string_view key) {
  const json* value = record_values::member_value(object, key);
  if (value == nullptr) return std::nullopt;
  if (auto text = record_values::text_of(*value)) return text;
  bad_value(key, "a text", *value);
}

std::string text(const json& object, std::string_view key) {
  return optional_text(object, key).value_or("");
}

bool truth_value(const json& object, std::string_view key) {
  const json* value = record_values::member_value(object, key);
  if (value == nullptr) return false;
  if (auto truth = record_values::truth_of(*value)) return *truth;
  bad_value(key, "true or false", *value);
}

// Maps: objects as they are; missing, null and empty values of another kind give an empty map.
json map_value(const json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return json::object();
  if (it->is_object()) return *it;
  if (it->empty() || (it->is_string() && it->get_ref<const std::string&>().empty())) {
    return json::object();
  }
  bad_value(key, "an object", *it);
}

// The same, moving an object out of a document that is read once.
json take_map_value(json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it != object.end() && it->is_object()) return std::move(*it);
  return map_value(object, key);
}

// The text a document of the deferred reading came from, kept by the documents that lie in it.
using SourceText = std::shared_ptr<const std::string>;

// The plans of one reading. The files of one add were given one plan, and a file keeps one text
// per item: each distinct text is read once, and the items that stored it share the plan.
class PlanReading {
 public:
  explicit PlanReading(const SourceText* source) : source_(source) {}

  SharedItemPlan take(json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it != object.end()) {
      if (const auto place = deferred_document(*it)) {
        const std::string_view text = placed_text(*place, key, *it);
        auto known = by_text_.find(text);
        if (known != by_text_.end()) return known->second;
        SharedItemPlan plan = ItemPlan::from_json(read_state_json(text));
        by_text_.emplace(text, plan);
        return plan;
      }
    }
    return ItemPlan::from_json(take_map_value(object, key));
  }

  // The plan with "gpu_decode_scale" added when it lacks the key (on for NVENC encoders, which
  // decode and scale on the GPU when they can), once per plan.
  SharedItemPlan normalised(const SharedItemPlan& plan) {
    if (plan->gpu_decode_scale) return plan;
    auto known = normalised_.find(plan.get());
    if (known != normalised_.end()) return known->second;
    ItemPlan completed = *plan;
    completed.gpu_decode_scale =
        plan->encoder && encoder_family(*plan->encoder) == EncoderFamily::Nvenc;
    SharedItemPlan shared = std::move(completed);
    normalised_.emplace(plan.get(), shared);
    kept_.push_back(plan);  // keeps the key's address from being reused
    return shared;
  }

 private:
  std::string_view placed_text(const DeferredDocument& place, std::string_view key,
                               const json& value) const {
    if (!source_ || !*source_ || place.offset > (*source_)->size() ||
        place.length > (*source_)->size() - place.offset)
      bad_value(key, "an object", value);
    return std::string_view(**source_).substr(place.offset, place.length);
  }

  const SourceText* source_;
  std::unordered_map<std::string_view, SharedItemPlan> by_text_;
  std::unordered_map<const ItemPlan*, SharedItemPlan> normalised_;
  std::vector<SharedItemPlan> kept_;
};

// An item's quick record: a placeholder of the deferred reading becomes a record that keeps its
// text (built when first read), anything else is read as take_map_value reads it.
QuickRecord take_quick_record(json& object, std::string_view key, const SourceText* source) {
  const auto it = object.find(key);
  if (it != object.end()) {
    if (const auto place = deferred_document(*it)) {
      if (!source || !*source || place->offset > (*source)->size() ||
          place->length > (*source)->size() - place->offset)
        bad_value(key, "an object", *it);
      // A text in another form than the writer's (edited by hand) is read from, but a save
      // writes the record in the file's own form.
      return QuickRecord::from_text(
          *source, std::string_view(**source).substr(place->offset, place->length),
          place->written_form ? std::optional<int>(ITEM_DOCUMENT_DEPTH) : std::nullopt);
    }
  }
  return QuickRecord::from_json(take_map_value(object, key));
}

json item_to_json(const QueueItem& item) {
  json d = json::object();
  d["id"] = item.id;
  d["src_path"] = item.src_path;
  d["dest_folder"] = item.dest_folder;
  d["status"] = std::string(item_status_text(item));
  d["attempts"] = item.attempts;
  d["last_error"] = item.last_error ? json(*item.last_error) : json(nullptr);
  d["output_path"] = item.output_path ? json(*item.output_path) : json(nullptr);
  d["source_root"] = item.source_root;
  d["original_size"] = item.original_size;
  d["output_size"] = item.output_size;
  d["force_run_once"] = item.force_run_once;
  d["verification"] = item.verification ? json(*item.verification) : json(nullptr);
  d["proof"] = item.proof ? json(*item.proof) : json(nullptr);
  d["skip_reason"] = item.skip_reason ? json(*item.skip_reason) : json(nullptr);
  d["src_info"] = item.src_info.to_json();
  d["plan_info"] = item.plan->to_json();
  return d;
}

void normalise_restored(QueueItem& item, PlanReading& plans, int& interrupted) {
  item.plan = plans.normalised(item.plan);
  if (item.status == ItemStatus::Running) {
    item.status = ItemStatus::Failed;
    if (!item.last_error || item.last_error->empty()) {
      item.last_error = std::string(INTERRUPTED_ERROR);
    }
    ++interrupted;
  }
}

}  // namespace

QueueStateFile::QueueStateFile(std::filesystem::path path, UiTaskQueue& ui, ActivityLog& logs,
                               Settings& settings, RunFlags& flags, QueueManager& queue)
    : path_(std::move(path)),
      ui_(ui),
      logs_(logs),
      settings_(settings),
      flags_(flags),
      queue_(queue),
      default_output_(trim(settings.get(setting::dest_folder))),
      alive_(std::make_shared<bool>(true)) {
  // The Default Output goes into every write; a copy kept here lets a write asked for on any
  // thread start without the UI thread.
  default_output_subscription_ =
      settings_.at(setting::dest_folder).subscribe([this](Setting& changed) {
        std::string value(trim(changed.text()));
        std::lock_guard lock(write_mutex_);
        default_output_ = std::move(value);
      });
  // Every change of the queue asks for a save. The listener runs under the queue's lock on the
  // changing thread: it takes a ticket and posts one request to the UI thread, so that a burst
  // of changes shares one request (changes made before that request runs share it) and nothing
  // is requested under the queue's lock. A worker that must know the change is written calls
  // request_save or flush, which take their request on its own thread.
  subscription_ = queue_.subscribe([this, alive = std::weak_ptr<bool>(alive_)](const QueueChange&) {
    note_change();
    if (request_posted_.exchange(true)) return;
    ui_.post([this, alive] {
      if (alive.expired()) return;
      request_posted_ = false;
      take_request(tickets_.load(), false);
    });
  });
}

QueueStateFile::~QueueStateFile() {
  queue_.unsubscribe(subscription_);
  settings_.at(setting::dest_folder).unsubscribe(default_output_subscription_);
  alive_.reset();
  // Changes whose request is still waiting in the UI task queue are saved now.
  if (unrequested_changes()) take_request(std::nullopt);
  {
    std::lock_guard lock(write_mutex_);
    stop_ = true;
  }
  request_arrived_.notify_all();
  if (writer_.joinable()) writer_.join();  // a pending write is finished first
  {
    std::lock_guard lock(write_mutex_);
    completed_ = tickets_.load();
  }
  write_done_.notify_all();
}

std::filesystem::path QueueStateFile::temporary_path() const {
  auto p = path_;
  p += std::string(QUEUE_STATE_TEMP_SUFFIX);
  return p;
}

std::filesystem::path QueueStateFile::lock_path() const {
  auto p = path_;
  p += std::string(QUEUE_STATE_LOCK_SUFFIX);
  return p;
}

// --- Items -------------------------------------------------------------------------------------

json QueueStateFile::queue_item_to_json(const QueueItem& item) { return item_to_json(item); }

namespace {

// Reads one item object; `Object` is const (the maps are copied) or not (they are moved out).
template <class Object>
std::optional<QueueItem> item_from_json(Object& object, std::string* error,
                                        const SourceText* source = nullptr,
                                        PlanReading* plans = nullptr) {
  if (!object.is_object()) return std::nullopt;
  try {
    QueueItem item;
    // Identifiers outside 1..MAX_QUEUE_ITEM_ID are given new ones by the queue (as 0 is), so the
    // counter that follows the largest can never overflow.
    item.id = whole_number(object, "id");
    if (item.id > MAX_QUEUE_ITEM_ID) item.id = 0;
    item.src_path = text(object, "src_path");
    item.dest_folder = text(object, "dest_folder");
    const std::string status = text(object, "status");
    item.status = status.empty() ? ItemStatus::Pending : status_from_text(status);
    if (item.status == ItemStatus::Other) item.other_status = status;
    item.attempts = std::clamp<long long>(whole_number(object, "attempts"), 0, MAX_ATTEMPTS);
    item.last_error = optional_text(object, "last_error");
    item.output_path = optional_text(object, "output_path");
    item.source_root = text(object, "source_root");
    item.original_size = std::max<long long>(0, whole_number(object, "original_size"));
    item.output_size = std::max<long long>(0, whole_number(object, "output_size"));
    item.force_run_once = truth_value(object, "force_run_once");
    item.verification = optional_text(object, "verification");
    item.proof = optional_text(object, "proof");
    item.skip_reason = optional_text(object, "skip_reason");
    if constexpr (std::is_const_v<Object>) {
      item.src_info = QuickRecord::from_json(map_value(object, "src_info"));
      item.plan = ItemPlan::from_json(map_value(object, "plan_info"));
    } else {
      item.src_info = take_quick_record(object, "src_info", source);
      item.plan =
          plans ? plans->take(object, "plan_info") : PlanReading(source).take(object, "plan_info");
    }
    return item;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

}  // namespace

std::optional<QueueItem> QueueStateFile::queue_item_from_json(const json& object,
                                                              std::string* error) {
  return item_from_json(object, error);
}

// --- Whole file --------------------------------------------------------------------------------

std::string QueueStateFile::serialize_queue_state(const std::string& default_output,
                                                  int concurrent_encodes,
                                                  std::vector<QueueItem> items) {
  return state_file_text(default_output, concurrent_encodes, items);
}

namespace {

template <class Document>
QueueStateContents parse_state(Document& document, const SourceText* source = nullptr) {
  QueueStateContents contents;
  Document* items = nullptr;
  if (document.is_object()) {
    const auto output = document.find("default_output");
    if (output == document.end() || output->is_null()) {
      contents.default_output = "";
    } else if (output->is_string()) {
      contents.default_output = output->template get<std::string>();
    } else {
      contents.default_output = output->dump();
    }
    long long limit = MIN_CONCURRENT_ENCODES;
    try {
      limit = whole_number(document, "concurrent_encodes", MIN_CONCURRENT_ENCODES);
    } catch (const std::invalid_argument&) {
      limit = MIN_CONCURRENT_ENCODES;
    }
    if (limit == 0) limit = MIN_CONCURRENT_ENCODES;
    limit = std::clamp<long long>(limit, MIN_CONCURRENT_ENCODES, MAX_CONCURRENT_ENCODES);
    contents.concurrent_encodes = static_cast<int>(limit);

    const auto it = document.find("items");
    if (it != document.end() && it->is_array()) items = &*it;
  }
  if (!items) return contents;

  contents.items.reserve(items->size());
  PlanReading plans(source);
  for (auto& entry : *items) {
    if (!entry.is_object()) {
      contents.item_errors.push_back("not an item object: " + short_dump(entry));
      continue;
    }
    std::string error;
    auto item = item_from_json(entry, &error, source, &plans);
    if (!item) {
      contents.item_errors.push_back(error);
      continue;
    }
    normalise_restored(*item, plans, contents.interrupted);
    contents.items.push_back(std::move(*item));
  }
  return contents;
}

}  // namespace

QueueStateContents QueueStateFile::parse_queue_state(const json& document) {
  return parse_state(document);
}

QueueStateContents QueueStateFile::parse_queue_state(json&& document) {
  return parse_state(document);
}

QueueStateContents QueueStateFile::parse_queue_state_text(std::string text) {
  const SourceText source = std::make_shared<const std::string>(std::move(text));
  json document = read_state_json_deferred(*source);
  return parse_state(document, &source);
}

QueueStateContents QueueStateFile::read_queue_state(const std::filesystem::path& path) {
  // Only a regular file is read (a FIFO would block for ever), in one piece: a long queue is tens
  // of megabytes.
  std::string bytes;
  try {
    bytes = read_regular_file(path);
  } catch (const std::system_error& e) {
    throw std::runtime_error(e.what());
  }
  try {
    return parse_queue_state_text(std::move(bytes));
  } catch (const StateJsonError& e) {
    throw std::runtime_error(e.what());
  }
}

// --- Lock ---------------------------------------------------------------------------------------

void QueueStateFile::ensure_lock() {
  std::call_once(lock_tried_, [this] {
    lock_ = std::make_unique<StateFileLock>(lock_path());
    if (lock_->state() == StateFileLock::State::Unavailable) {
      logs_.debug("⚠️ Could not lock the queue state file; saving without the lock: " +
                  lock_->error());
    }
  });
}

bool QueueStateFile::has_lock() {
  ensure_lock();
  return lock_->state() == StateFileLock::State::Held;
}

bool QueueStateFile::may_save() {
  ensure_lock();
  if (lock_->state() != StateFileLock::State::HeldElsewhere) return true;
  if (!lock_refusal_reported_.exchange(true)) {
    logs_.log(QUEUE_LOCKED_MESSAGE);
    logs_.debug("Queue state file locked by another program: " + path_to_utf8(lock_path()));
    if (notice_handler_) {
      const auto notify = [this] {
        notice_handler_(StateFileNotice::QueueLocked, std::string(QUEUE_LOCKED_MESSAGE));
      };
      if (ui_.on_ui_thread()) {
        notify();
      } else {
        ui_.post([notify, alive = std::weak_ptr<bool>(alive_)] {
          if (!alive.expired()) notify();
        });
      }
    }
  }
  return false;
}

bool QueueStateFile::locked_elsewhere() {
  ensure_lock();
  return lock_->state() == StateFileLock::State::HeldElsewhere;
}

std::optional<std::string> QueueStateFile::last_save_error() {
  std::lock_guard lock(write_mutex_);
  return last_save_error_;
}

// --- Saving -------------------------------------------------------------------------------------

std::uint64_t QueueStateFile::note_change() { return ++tickets_; }

std::uint64_t QueueStateFile::take_request(std::optional<std::uint64_t> ticket, bool urgent) {
  const bool allowed = may_save();  // logs the refusal once; outside the write lock
  std::unique_lock lock(write_mutex_);
  // A request without a ticket takes one here, after every change made before it (settings
  // included: their copies are stored before their change returns), so a write that covers the
  // ticket has also seen those changes.
  const std::uint64_t t = ticket ? *ticket : ++tickets_;
  if (!allowed || stop_) {
    completed_ = std::max(completed_, t);
    lock.unlock();
    write_done_.notify_all();
    return t;
  }
  // A worker's queue change that is saved, or that the running write already copied, needs no
  // further write. One whose write failed does: a failed write saved nothing.
  if (ticket && (*ticket <= saved_ || (writing_ && *ticket <= writing_covers_))) return t;
  pending_ = true;
  urgent_ = urgent_ || urgent;
  requested_ = std::max(requested_, t);
  if (!writer_.joinable()) writer_ = std::thread(&QueueStateFile::writer_loop, this);
  lock.unlock();
  request_arrived_.notify_one();
  return t;
}

void QueueStateFile::schedule_save(std::uint64_t ticket) { take_request(ticket); }

void QueueStateFile::wait_until_saved(std::uint64_t ticket) {
  std::unique_lock lock(write_mutex_);
  if (completed_ < ticket) {
    urgent_ = true;
    request_arrived_.notify_one();
  }
  write_done_.wait(lock, [&] { return completed_ >= ticket; });
}

std::uint64_t QueueStateFile::requested_now() {
  std::lock_guard lock(write_mutex_);
  return requested_;
}

bool QueueStateFile::unrequested_changes() {
  std::lock_guard lock(write_mutex_);
  const std::uint64_t taken = tickets_.load();
  if (taken > std::max(requested_, completed_)) return true;  // nobody asked to write it yet
  // Asked for, but the write that covered it failed, and no other write is on its way.
  return saved_ < std::min(taken, completed_) && !pending_ && !writing_;
}

void QueueStateFile::flush() {
  // Changes whose posted request has not run yet are requested here, so they are covered too.
  if (unrequested_changes()) take_request(std::nullopt);
  wait_until_saved(requested_now());
}

void QueueStateFile::save_queue_state() {
  if (!ui_.on_ui_thread()) {
    request_save();
    return;
  }
  wait_until_saved(take_request(std::nullopt));
}

void QueueStateFile::request_save() {
  if (ui_.on_ui_thread()) {
    take_request(std::nullopt);
    return;
  }
  wait_until_saved(take_request(std::nullopt));
}

void QueueStateFile::writer_loop() {
  std::unique_lock lock(write_mutex_);
  for (;;) {
    request_arrived_.wait(lock, [&] { return pending_ || stop_; });
    if (!pending_) return;  // stopping with nothing left to write
    // A request that only follows queue changes waits until three times the last write's length
    // has passed since it ended (at most 2 s): on a long queue a burst of changes (thousands of
    // files being added) then costs a write now and then instead of the disk's whole time.
    if (!urgent_ && !stop_) {
      const auto spacing =
          std::min<std::chrono::steady_clock::duration>(3 * last_write_, std::chrono::seconds(2));
      request_arrived_.wait_until(lock, last_write_end_ + spacing,
                                  [&] { return urgent_ || stop_; });
    }
    pending_ = false;
    urgent_ = false;
    // Every ticket taken so far belongs to a change that is already in the queue (a change comes
    // before its ticket), so the copy made below covers them all.
    const std::uint64_t covers = tickets_.load();
    writing_covers_ = covers;
    writing_ = true;
    // The settings in the file as they stand now: every request this write covers came after
    // the copies of the settings it saw.
    const std::string default_output = default_output_;
    const int concurrent_encodes = flags_.concurrent_encode_limit.load();
    lock.unlock();

    const auto started = std::chrono::steady_clock::now();
    const std::string error = write_file(default_output, concurrent_encodes);
    lock.lock();
    const bool first_failure = !error.empty() && !last_save_error_;
    if (error.empty()) {
      last_save_error_.reset();
      saved_ = std::max(saved_, covers);
    } else {
      last_save_error_ = error;
    }
    lock.unlock();
    if (!error.empty()) {
      // Handed over without waiting: the writer never waits for the UI thread, which may itself
      // be waiting for this write.
      try {
        ui_.run_on_ui_thread([this, error, first_failure] {
          logs_.debug(error);
          if (!first_failure) return;  // once per run of failures, not once per change
          logs_.log(error);
          if (notice_handler_) notice_handler_(StateFileNotice::SaveFailed, error);
        });
      } catch (...) {
      }
    }

    lock.lock();
    last_write_end_ = std::chrono::steady_clock::now();
    last_write_ = last_write_end_ - started;
    completed_ = std::max(completed_, covers);
    writing_ = false;
    write_done_.notify_all();
  }
}

std::string QueueStateFile::write_file(const std::string& default_output, int concurrent_encodes) {
  const auto temporary = temporary_path();
  try {
    SyncedFileWriter file(temporary);
    write_state_file_text(default_output, concurrent_encodes, queue_.snapshot(),
                          [&](std::string_view piece) { file.write(piece); });
    file.finish();
    if (before_commit_) before_commit_();
    replace_file_synced(temporary, path_);
    ++save_count_;
    return "";
  } catch (const std::exception& e) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return std::string("⚠️ Failed to save queue state: ") + e.what();
  }
}

// --- Loading ------------------------------------------------------------------------------------

std::optional<std::filesystem::path> QueueStateFile::keep_original_copy() {
  // A copy per damaged file, never replacing an earlier one: a second damaged file must not wipe
  // out the only copy of the first.
  const std::string stamp = local_time_stamp();
  for (int n = 1; n < 1000; ++n) {
    auto copy = path_;
    copy += std::string(QUEUE_STATE_UNREADABLE_SUFFIX) + "-" + stamp;
    if (n > 1) copy += "-" + std::to_string(n);
    std::error_code ec;
    if (std::filesystem::exists(copy, ec) || ec) continue;
    if (std::filesystem::copy_file(path_, copy, std::filesystem::copy_options::none, ec)) {
      logs_.debug("Kept a copy of the queue state file: " + path_to_utf8(copy));
      return copy;
    }
    if (ec != std::errc::file_exists) {
      logs_.debug("Could not keep a copy of the queue state file: " + ec.message());
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void QueueStateFile::load_queue_state() {
  if (!may_save()) return;  // another program owns the queue: do not show or run it here
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return;

  QueueStateContents contents;
  try {
    contents = read_queue_state(path_);
  } catch (const std::exception& e) {
    logs_.debug(std::string("⚠️ Failed to load queue state: ") + e.what());
    std::error_code regular_ec;
    if (std::filesystem::is_regular_file(path_, regular_ec)) {
      const auto copy = keep_original_copy();
      logs_.log("⚠️ The saved queue could not be read" +
                (copy ? "; the file is kept as " + path_to_utf8(*copy) : std::string()) + ".");
    } else {
      logs_.log("⚠️ The saved queue could not be read: " + path_to_utf8(path_) +
                " is not a regular file.");
    }
    return;
  }
  for (const auto& error : contents.item_errors) {
    logs_.debug("⚠️ Failed to deserialize queue item: " + error);
  }
  if (!contents.item_errors.empty()) {
    // The next save would make the loss permanent: keep the file as it was and say so.
    const auto copy = keep_original_copy();
    logs_.log("⚠️ " + std::to_string(contents.item_errors.size()) +
              " saved queue item(s) could not be read and were left out" +
              (copy ? "; the original file is kept as " + path_to_utf8(*copy) : std::string()) +
              ".");
  }

  if (contents.default_output) settings_.at(setting::dest_folder).set(*contents.default_output);
  if (contents.concurrent_encodes) {
    flags_.concurrent_encode_limit = *contents.concurrent_encodes;
    settings_.at(setting::concurrent_encodes)
        .set(static_cast<long long>(*contents.concurrent_encodes));
  }
  if (contents.items.empty()) return;

  const size_t restored = contents.items.size();
  long long largest = 0;
  for (const auto& item : contents.items) largest = std::max(largest, item.id);
  queue_.replace_all(std::move(contents.items));
  queue_.reset_id_counter(largest + 1);

  if (after_restore_) after_restore_();

  logs_.log("↩️ Restored " + std::to_string(restored) + " queued item(s).");
  if (contents.interrupted > 0) {
    logs_.log("⚠️ Marked " + std::to_string(contents.interrupted) +
              " in-progress item(s) as failed after restart.");
  }
}

}  // namespace trevana
