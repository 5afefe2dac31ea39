#include "engine/output_paths.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <utility>

#include "app/constants.h"
#include "app/text_util.h"

namespace trevana {

fs::path destination_folder_for(const fs::path& source, const std::string& destination_base,
                                bool append_folder, const std::string& folder_suffix) {
  if (!destination_base.empty()) return path_from_utf8(destination_base);
  std::error_code ec;
  const fs::path absolute_source = fs::absolute(source, ec);
  const fs::path folder = (ec ? source : absolute_source).parent_path();
  if (!append_folder) return folder;
  // Appended to the folder's path text: /media/show becomes /media/show_converted.
  std::string text = path_to_utf8(folder);
  while (text.size() > 1 && (text.back() == '/' || (IS_WINDOWS && text.back() == '\\')))
    text.pop_back();
  return path_from_utf8(text + folder_suffix);
}

std::string random_hex_id() {
  thread_local std::mt19937_64 engine{
      std::random_device{}() ^
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count())};
  static const char* digits = "0123456789abcdef";
  std::string hex(32, '0');
  for (int half = 0; half < 2; ++half) {
    unsigned long long bits = engine();
    for (int i = 0; i < 16; ++i) {
      hex[half * 16 + i] = digits[bits & 0xF];
      bits >>= 4;
    }
  }
  // Version 4 / variant 1 markers, as a random UUID carries them.
  hex[12] = '4';
  hex[16] = digits[8 + (std::string_view(digits).find(hex[16]) & 0x3)];
  return hex;
}

fs::path hidden_hdr_base_file(const fs::path& folder, const std::string& stem,
                              const std::string& ext) {
  return folder / path_from_utf8("." + stem + "." + random_hex_id() + ".hdr-base." + ext);
}

fs::path hidden_partial_file(const fs::path& output_file) {
  const std::string stem = path_to_utf8(output_file.stem());
  std::string ext = path_to_utf8(output_file.extension());  // with its dot, or empty
  return output_file.parent_path() /
         path_from_utf8("." + stem + "." + random_hex_id() + ".partial" + ext);
}

namespace {

std::string comparable(const fs::path& p) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(p, ec), ec);
  if (ec) resolved = fs::absolute(p).lexically_normal();
  std::string text = path_to_utf8(resolved);
  if (IS_WINDOWS || IS_MAC) text = to_lower_ascii(text);
  return text;
}

}  // namespace

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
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
  if (!copy_ec) fs::rename(staged, to, copy_ec);
  if (copy_ec) {
    fs::remove(staged, ec);
    return copy_ec.message();
  }
  fs::remove(from, ec);
  return std::nullopt;
}

OutputReservations::Guard& OutputReservations::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    key_ = std::move(other.key_);
  }
  return *this;
}

void OutputReservations::Guard::release() {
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
    if (it->second.thread == me) {
      ++it->second.depth;
      return Guard(this, key);
    }
    if (!announced && on_wait) {
      announced = true;
      lock.unlock();
      on_wait();
      lock.lock();
      continue;
    }
    if (keep_waiting && !keep_waiting()) return Guard();
    released_.wait_for(lock, std::chrono::milliseconds(100));
  }
}

void OutputReservations::release(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    auto it = held_.find(key);
    if (it == held_.end()) return;
    if (--it->second.depth > 0) return;
    held_.erase(it);
  }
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
  if (!armed_) return;
  std::error_code ec;
  fs::remove(file_, ec);
  forget();
}

std::optional<std::string> HiddenFileGuard::remove_now() {
  armed_ = false;
  forget();
  std::error_code ec;
  if (fs::exists(file_, ec) && !fs::remove(file_, ec) && ec) return ec.message();
  return std::nullopt;
}

void HiddenFileGuard::release() {
  armed_ = false;
  forget();
}

void HiddenFileGuard::forget() {
  if (registry_) registry_->remove(file_);
}

}  // namespace trevana
