/*
 * Names the places an encode writes to and keeps unfinished data under hidden names until it is
 * complete. One helper builds the hidden names and parse_hidden_file_name takes them apart again,
 * so the two must change together. The sweep for stale files relies on the process id in such a
 * name to tell abandoned files from live ones. Jobs aimed at one output queue on a reservation
 * keyed by the resolved path text. While a hidden file is written, its guard keeps it listed in a
 * registry that can be emptied from disk at exit. Reservations and registry each lock their own
 * mutex.
 */
#include "engine/output_paths.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <utility>

#include "app/constants.h"
#include "app/platform.h"
#include "app/process.h"
#include "app/text_util.h"
#include "engine/encode_plan.h"

namespace trevana {

std::string planned_output_extension(const EncodePlan& plan, const fs::path& source) {
  if (plan.audio_only) {
    const std::string ext = path_to_utf8(source.extension());
    // The extension comes with its dot, so a size of 1 means a name ending in a bare dot; that
    // case and a missing extension fall through to output_format.
    if (ext.size() > 1) return ext.substr(1);  // the source's own, case kept
  }
  return plan.output_format;
}

fs::path destination_folder_for(const fs::path& source, const std::string& destination_base,
                                bool append_folder, const std::string& folder_suffix) {
  if (!destination_base.empty()) return path_from_utf8(destination_base);
  std::error_code ec;
  // A relative source such as "clip.mkv" has an empty parent path, so it is made absolute first.
  // If that fails, the path is used as given.
  const fs::path absolute_source = fs::absolute(source, ec);
  const fs::path folder = (ec ? source : absolute_source).parent_path();
  if (!append_folder) return folder;
  // Appended to the folder's path text: /media/show becomes /media/show_converted.
  std::string text = path_to_utf8(folder);
  // A separator left at the end would put the suffix inside the folder instead of beside it. The
  // size test keeps the root "/" from becoming empty.
  while (text.size() > 1 && (text.back() == '/' || (IS_WINDOWS && text.back() == '\\')))
    text.pop_back();
  return path_from_utf8(text + folder_suffix);
}

std::string random_hex_id() {
  // One engine per thread, so drawing needs no lock. The clock is mixed into the seed beside the
  // random device.
  thread_local std::mt19937_64 engine{
      std::random_device{}() ^
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count())};
  static const char* digits = "0123456789abcdef";
  std::string hex(32, '0');
  for (int half = 0; half < 2; ++half) {
    // Each 64-bit draw fills 16 digits, lowest four bits first.
    unsigned long long bits = engine();
    for (int i = 0; i < 16; ++i) {
      hex[half * 16 + i] = digits[bits & 0xF];
      bits >>= 4;
    }
  }
  // Version 4 / variant 1 markers, as a random UUID carries them.
  hex[12] = '4';
  // The find turns the digit back into its value, keeps the low two bits and adds 8, so the result
  // is 8, 9, a or b: "e" is 14, 14 & 3 is 2, and digit 10 is "a".
  hex[16] = digits[8 + (std::string_view(digits).find(hex[16]) & 0x3)];
  return hex;
}

namespace {

// The longest file name the common file systems take, in bytes (ext4, XFS, APFS, NTFS in UTF-16
// units, which never outnumber the UTF-8 bytes).
constexpr size_t NAME_MAX_BYTES = 255;
// Used by both the writer and the parser of hidden names; with another value the parser would no
// longer recognise files already on disk.
constexpr size_t HIDDEN_ID_DIGITS = 8;

// `text` cut to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string utf8_prefix(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte to be cut off. While it is a continuation byte the cut would fall
  // inside a character, so it moves back to the lead byte, which goes too: "aé" has 3 bytes, and
  // cut to 2 it becomes "a".
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// ".{stem}.{pid}-{id}{tail}" with the stem shortened as far as the name must be.
fs::path hidden_name(const fs::path& folder, const std::string& stem, const std::string& tail) {
  const std::string marker = "." + std::to_string(current_process_id()) + "-" +
                             random_hex_id().substr(0, HIDDEN_ID_DIGITS);
  // The 1 is the leading dot. With process id 4321 and the tail ".partial.mkv" this is 1 + 14 + 12
  // = 27, which leaves 228 bytes for the stem.
  const size_t fixed = 1 + marker.size() + tail.size();
  const size_t room = fixed < NAME_MAX_BYTES ? NAME_MAX_BYTES - fixed : 0;
  return folder / path_from_utf8("." + utf8_prefix(stem, room) + marker + tail);
}

// Accepts digits, one dot and a lower-case subtitle extension. Everything after the first dot is
// taken as the extension, so "3.srt" passes and "3.en.srt" does not.
bool is_subtitle_copy_name(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos) return false;
  for (size_t i = 0; i < dot; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  const std::string ext = name.substr(dot + 1);
  return ext == "srt" || ext == "ass" || ext == "ssa" || ext == "vtt";
}

// A work folder holds nothing but what its kind puts there (no links either): the AI pipeline's
// frames and audio, or the numbered subtitle copies.
bool is_own_work_folder(const fs::path& folder, const std::string& kind) {
  std::error_code ec;
  // symlink_status does not follow links, so a link that points to a folder is refused here.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const std::string name = path_to_utf8(it->path().filename());
    std::error_code type_error;
    if (it->is_symlink(type_error)) return false;
    // One foreign name is enough to keep the whole folder from being deleted. An empty folder
    // counts as the program's own.
    const bool own = kind == "subtitles"
                         ? is_subtitle_copy_name(name)
                         : name == "frames" || name == "frames_up" || name == "audio.mka";
    if (!own) return false;
  }
  return true;
}

bool all_of_class(std::string_view text, bool (*accept)(char)) {
  // Empty text is refused, so the number conversion in parse_hidden_file_name never meets an empty
  // process id.
  if (text.empty()) return false;
  for (char c : text)
    if (!accept(c)) return false;
  return true;
}

}  // namespace

fs::path hidden_hdr_base_file(const fs::path& folder, const std::string& stem,
                              const std::string& ext) {
  return hidden_name(folder, stem, ".hdr-base." + ext);
}

fs::path hidden_partial_file(const fs::path& output_file) {
  const std::string stem = path_to_utf8(output_file.stem());
  // Because the dot is part of ext, an output without an extension gets a name ending in
  // ".partial", which the parser accepts as well.
  const std::string ext = path_to_utf8(output_file.extension());  // with its dot, or empty
  return hidden_name(output_file.parent_path(), stem, ".partial" + ext);
}

fs::path hidden_work_folder(const fs::path& folder, const std::string& stem) {
  return hidden_name(folder, stem, ".ai-work");
}

fs::path hidden_subtitle_folder(const fs::path& folder, const std::string& stem) {
  return hidden_name(folder, stem, ".subtitles");
}

// Reads the name from the right, because a stem may itself hold dots and dashes. In
// ".My-show.s01.4321-0a1b2c3d.partial.mkv" it finds the kind, then the last dash before it, then
// the last dot before that dash, which gives the stem "My-show.s01" and the process id 4321. A
// kind that does not fit moves on to the next one.
std::optional<HiddenFileName> parse_hidden_file_name(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  for (const char* kind : {".partial", ".hdr-base", ".ai-work", ".subtitles"}) {
    const size_t at = name.rfind(kind);
    if (at == std::string::npos || at == 0) continue;
    const std::string tail = name.substr(at + std::string_view(kind).size());
    // The kind must be a whole part of the name: ".partial.mkv" fits, ".partially" does not.
    if (!tail.empty() && tail[0] != '.') continue;
    const bool folder_kind =
        std::string_view(kind) == ".ai-work" || std::string_view(kind) == ".subtitles";
    if (folder_kind && !tail.empty()) continue;
    // Before the kind: ".{stem}.{pid}-{id}".
    const std::string head = name.substr(1, at - 1);
    const size_t dash = head.rfind('-');
    const size_t dot = head.rfind('.', dash == std::string::npos ? std::string::npos : dash);
    if (dash == std::string::npos || dot == std::string::npos || dot >= dash) continue;
    const std::string pid = head.substr(dot + 1, dash - dot - 1);
    const std::string id = head.substr(dash + 1);
    // At most nine digits keep the value below one thousand million, so stol cannot overflow even
    // where long has 32 bits.
    if (pid.size() > 9 || !all_of_class(pid, [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (id.size() != HIDDEN_ID_DIGITS ||
        !all_of_class(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
      continue;
    HiddenFileName parsed;
    parsed.stem = head.substr(0, dot);
    parsed.writer_pid = std::stol(pid);
    parsed.kind = std::string(kind).substr(1);
    parsed.extension = tail.empty() ? std::string() : tail.substr(1);
    return parsed;
  }
  return std::nullopt;
}

// Looks at the direct entries of the folder only. An entry is deleted only after it has passed the
// tests of its name, type, source and writer; failing one leaves it alone. A folder that cannot be
// opened gives an empty list.
std::vector<fs::path> remove_stale_hidden_files(const fs::path& folder,
                                                const std::vector<std::string>& source_stems) {
  std::vector<fs::path> removed;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return removed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code type_error;
    // Never a link: only a plain file or a work folder that this program's own naming made.
    if (entry.is_symlink(type_error)) continue;
    const auto parsed = parse_hidden_file_name(path_to_utf8(entry.path().filename()));
    if (!parsed || parsed->writer_pid <= 0) continue;
    const bool work_folder = parsed->kind == "ai-work" || parsed->kind == "subtitles";
    if (work_folder ? !is_own_work_folder(entry.path(), parsed->kind)
                    : !entry.is_regular_file(type_error))
      continue;
    // An output stem starts with its source's stem; a long one was shortened in the hidden name.
    const bool of_a_source =
        std::any_of(source_stems.begin(), source_stems.end(), [&](const std::string& source) {
          // The first comparison takes the stem "film_small" for the source "film", the second a
          // shortened stem that is the beginning of a long source stem. Empty stems are ruled out
          // first because an empty text is a prefix of every text.
          return !source.empty() && !parsed->stem.empty() &&
                 (starts_with(parsed->stem, source) || starts_with(source, parsed->stem));
        });
    if (!of_a_source) continue;
    // The program that wrote it must be gone. A live process of that id (the writer, or another
    // program that got its number) keeps the file.
    if (parsed->writer_pid == current_process_id() || process_is_alive(parsed->writer_pid))
      continue;
    std::error_code remove_error;
    if (work_folder ? fs::remove_all(entry.path(), remove_error) != static_cast<std::uintmax_t>(-1)
                    : fs::remove(entry.path(), remove_error))
      if (!remove_error) removed.push_back(entry.path());
  }
  return removed;
}

namespace {

std::string comparable(const fs::path& p) {
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and normalises the rest, so this
  // also works for an output that has not been made yet.
  fs::path resolved = fs::weakly_canonical(fs::absolute(p, ec), ec);
  if (ec) resolved = fs::absolute(p).lexically_normal();
  std::string text = path_to_utf8(resolved);
  if (IS_WINDOWS || IS_MAC) text = to_lower_ascii(text);
  return text;
}

}  // namespace

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // equivalent compares the identity of the files, so two hard links to one file count as the
  // same. The text comparison below serves paths where one of the files does not exist.
  if (fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec)) return true;
  return comparable(a) == comparable(b);
}

std::optional<std::string> move_into_place(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return std::nullopt;
  // Different file systems: copy next to the target, then rename over it.
  const fs::path staged = hidden_partial_file(to);
  std::error_code copy_ec;
  fs::copy_file(from, staged, fs::copy_options::overwrite_existing, copy_ec);
  // Only this rename touches the target's name, so a copy that fails half-way leaves an existing
  // target as it was.
  if (!copy_ec) fs::rename(staged, to, copy_ec);
  if (copy_ec) {
    // The cleanup writes to ec, so the reason for the failure survives in copy_ec. The file at
    // `from` is still there.
    fs::remove(staged, ec);
    return copy_ec.message();
  }
  // The target is complete by now, so a leftover at `from` does not turn the move into a failure.
  fs::remove(from, ec);
  return std::nullopt;
}

OutputReservations::Guard& OutputReservations::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // A reservation this guard already holds is given back first, or its key would stay taken. The
    // exchange then empties the other guard, so its destructor releases nothing.
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    key_ = std::move(other.key_);
  }
  return *this;
}

void OutputReservations::Guard::release() {
  // owner_ is cleared before the call, so an explicit release followed by the destructor gives
  // back one level, not two.
  if (owner_) std::exchange(owner_, nullptr)->release(key_);
}

OutputReservations::Guard OutputReservations::reserve(const fs::path& output_file,
                                                      const std::function<bool()>& keep_waiting,
                                                      const std::function<void()>& on_wait) {
  const std::string key = comparable(output_file);
  const auto me = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  bool announced = false;
  for (;;) {
    auto it = held_.find(key);
    if (it == held_.end()) {
      held_[key] = Holder{me, 1};
      return Guard(this, key);
    }
    // A nested reservation on the holding thread only raises the depth; waiting here would make
    // the thread wait for itself.
    if (it->second.thread == me) {
      ++it->second.depth;
      return Guard(this, key);
    }
    // on_wait runs without the lock, so other jobs can reserve and release meanwhile. The holder
    // may have gone by then, hence the fresh look at the map before any wait.
    if (!announced && on_wait) {
      announced = true;
      lock.unlock();
      on_wait();
      lock.lock();
      continue;
    }
    // keep_waiting is asked with mutex_ held, so it must not reserve or release on this object.
    // Without a callback the wait has no limit.
    if (keep_waiting && !keep_waiting()) return Guard();
    released_.wait_for(lock, std::chrono::milliseconds(100));
  }
}

void OutputReservations::release(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    auto it = held_.find(key);
    if (it == held_.end()) return;
    // Each guard of a nested reservation takes one level off; the key becomes free when the last
    // one goes.
    if (--it->second.depth > 0) return;
    held_.erase(it);
  }
  // Jobs waiting for different outputs share this condition variable, so all are woken and each
  // checks its own key.
  released_.notify_all();
}

void TemporaryOutputs::add(const fs::path& file) {
  std::lock_guard lock(mutex_);
  files_.insert(file);
}

void TemporaryOutputs::remove(const fs::path& file) {
  std::lock_guard lock(mutex_);
  files_.erase(file);
}

void TemporaryOutputs::remove_all_files() {
  std::set<fs::path> files;
  {
    std::lock_guard lock(mutex_);
    // The set is taken out under the lock and deleted without it, so slow deletions do not block
    // guards on other threads.
    files.swap(files_);
  }
  for (const auto& f : files) {
    std::error_code ec;
    fs::remove_all(f, ec);  // a file, or a work folder with its content
  }
}

HiddenFileGuard::HiddenFileGuard(TemporaryOutputs* registry, fs::path file)
    : registry_(registry), file_(std::move(file)) {
  if (registry_) registry_->add(file_);
}

HiddenFileGuard::~HiddenFileGuard() {
  // A guard that was released or already removed its file does nothing here. Otherwise the file
  // goes on every way out of the scope, exceptions included, and a deletion error is dropped.
  if (!armed_) return;
  std::error_code ec;
  fs::remove(file_, ec);
  forget();
}

std::optional<std::string> HiddenFileGuard::remove_now() {
  // Disarmed first, so the destructor does not try a second time.
  armed_ = false;
  forget();
  std::error_code ec;
  // A file that is already missing counts as removed; an error text is returned only when the
  // deletion itself reported an error.
  if (fs::exists(file_, ec) && !fs::remove(file_, ec) && ec) return ec.message();
  return std::nullopt;
}

void HiddenFileGuard::release() {
  armed_ = false;
  // The registry must drop the path too, or the cleanup at exit would still delete whatever stands
  // there.
  forget();
}

void HiddenFileGuard::forget() {
  if (registry_) registry_->remove(file_);
}

}  // namespace trevana
