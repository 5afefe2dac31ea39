// Where an encode writes: destination folder, output file, the hidden files ffmpeg writes first,
// and the coordination of jobs that would write the same output.
//
// A partly written output never stands under the output name: ffmpeg writes a hidden temporary
// file beside the output (same extension, so the muxer is chosen as for the output), and the job
// renames it into place only after a successful run. Every failure path removes it.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace trevana {

struct EncodePlan;

namespace fs = std::filesystem;

// Destination folder: the base when not empty; otherwise the source folder with the suffix
// appended to its path text (a sibling folder) when `append_folder`, else the source folder.
fs::path destination_folder_for(const fs::path& source, const std::string& destination_base,
                                bool append_folder, const std::string& folder_suffix);

// The extension (without its dot) of the output a plan makes from `source`: the plan's
// output_format, or for an audio-only plan the source's own extension, case kept, when it has one.
std::string planned_output_extension(const EncodePlan& plan, const fs::path& source);

// A fresh 32-digit lower-case hexadecimal identifier (random UUID without dashes).
std::string random_hex_id();

// Hidden files are named ".{stem}.{pid}-{id}.{kind}{.ext}": the output's stem, this program's
// process id (so that a later run can tell a file whose writer is gone), 8 random hexadecimal
// digits, the kind ("partial" or "hdr-base") and the output's extension. The stem is shortened (at
// a character boundary) so that the name never passes 255 bytes: every output name that fits the
// file system has hidden files that fit too.

// ".{stem}.{pid}-{id}.hdr-base.{ext}": the hidden base file of a dynamic-HDR encode.
fs::path hidden_hdr_base_file(const fs::path& folder, const std::string& stem, const std::string& ext);

// ".{stem}.{pid}-{id}.partial.{ext}": the hidden file ffmpeg writes before it becomes the output.
fs::path hidden_partial_file(const fs::path& output_file);

// ".{stem}.{pid}-{id}.ai-work": the AI pipeline's work folder beside the output. A name of the
// program's own, so that no folder of the user's is ever taken for it.
fs::path hidden_work_folder(const fs::path& folder, const std::string& stem);

// ".{stem}.{pid}-{id}.subtitles": an encode's folder of subtitle copies beside the output (files
// named "{n}.{srt|ass|ssa|vtt}").
fs::path hidden_subtitle_folder(const fs::path& folder, const std::string& stem);

// The parts of a hidden file's name; nothing when the name is not of that form.
struct HiddenFileName {
  std::string stem;  // possibly shortened
  long writer_pid = 0;
  std::string kind;       // "partial", "hdr-base", "ai-work" or "subtitles"
  std::string extension;  // without its dot
};
std::optional<HiddenFileName> parse_hidden_file_name(const std::string& name);

// Removes hidden files left in `folder` by runs that were killed: plain files (no links) whose name
// is a hidden name of an output of one of `source_stems`, and AI work folders and subtitle folders
// of that name holding nothing but their own entries, made by a program that is no longer running (not this
// one, and no live process has its id). Returns what was removed.
std::vector<fs::path> remove_stale_hidden_files(const fs::path& folder,
                                                const std::vector<std::string>& source_stems);

// True when both paths name the same existing file, or would after resolving links and, where
// the platform ignores case, case.
bool same_file(const fs::path& a, const fs::path& b);

// Moves `from` over `to` (replacing it). Falls back to copy-and-remove across file systems.
// Returns an error text on failure.
std::optional<std::string> move_into_place(const fs::path& from, const fs::path& to);

// Serialises jobs that would write the same output file. The second job waits until the first has
// ended and then applies the existing-output rule itself. Reservations are re-entrant on the
// thread that holds them (a retry of an encode runs nested on the same thread).
class OutputReservations {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(OutputReservations* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    Guard(Guard&& other) noexcept { *this = std::move(other); }
    Guard& operator=(Guard&& other) noexcept;
    ~Guard() { release(); }
    void release();
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    OutputReservations* owner_ = nullptr;
    std::string key_;
  };

  // Waits for the output to be free. `keep_waiting` is asked every 100 ms; when it says no, the
  // wait ends without a reservation (an empty guard). `on_wait` is called once when waiting starts.
  Guard reserve(const fs::path& output_file, const std::function<bool()>& keep_waiting,
                const std::function<void()>& on_wait = {});

 private:
  struct Holder {
    std::thread::id thread;
    int depth = 0;
  };
  void release(const std::string& key);

  std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, Holder> held_;
};

// Hidden files (and work folders) being written right now, so that a normal exit can remove them.
// Thread-safe.
class TemporaryOutputs {
 public:
  void add(const fs::path& file);
  void remove(const fs::path& file);  // forget (the file was renamed or deleted)
  // Deletes every file still registered. Called on a normal exit, after the children were killed.
  void remove_all_files();

 private:
  std::mutex mutex_;
  std::set<fs::path> files_;
};

// A hidden file being written (a partial output or a dynamic-HDR base file): registered for removal
// at exit while it lives, and deleted when the guard goes unless it was handed on.
class HiddenFileGuard {
 public:
  HiddenFileGuard(TemporaryOutputs* registry, fs::path file);
  ~HiddenFileGuard();
  HiddenFileGuard(const HiddenFileGuard&) = delete;
  HiddenFileGuard& operator=(const HiddenFileGuard&) = delete;

  const fs::path& path() const { return file_; }
  // Deletes the file now; the error text when that fails.
  std::optional<std::string> remove_now();
  // The file was handed on (it became the output): keep it.
  void release();

 private:
  void forget();
  TemporaryOutputs* registry_;
  fs::path file_;
  bool armed_ = true;
};

}  // namespace trevana
