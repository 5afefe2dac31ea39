// The remembered settings: the choices of the Options pages (and Max retries), kept in one JSON
// file of the per-user configuration folder, read at start and written whenever one changes, so
// that the window comes back as it was left.
//
// Which settings: every declared setting whose storage is SettingStorage::settings_file (see
// engine/settings.h); the Default Output and the concurrency limit stay in the queue state file,
// the themes in their own files, and the trim range and the list filter are not kept.
//
//   {"version": 1, "settings": {"video_preset": "Custom", "quality": 22, ...}}
//
// Reading is tolerant and loses nothing silently: a name it does not know and a value the
// setting's control would not offer are each reported in the status log and the setting keeps its
// default; a file that cannot be read at all is kept beside it as "{file}.unreadable-{time}" and
// reported, and the defaults stand. Values are set before the settings' handlers are attached, so
// a remembered choice is not taken for a user's edit (a remembered quality does not flip the
// preset to "Custom").
//
// Writing goes through a temporary file renamed over the old one (a reader sees the old or the new
// file); the writes of one burst of changes (a preset writing ten settings, a slider being dragged)
// become one write at the next drain of the UI task queue. A failed write is reported once until a
// write succeeds again.
//
// Threads: the UI thread only, like the settings.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trevana {

class ActivityLog;
class Settings;
class UiTaskQueue;

inline constexpr std::string_view SETTINGS_FILE_NAME = "qor_video_encoder_settings.json";

class SettingsFile {
 public:
  SettingsFile(std::filesystem::path path, Settings& settings, ActivityLog& logs, UiTaskQueue& ui);
  ~SettingsFile();
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  // A check beyond the declaration's choices and range (the speeds of the remembered encoder):
  // an explanation when the text does not fit, nothing when it does.
  using ValueCheck =
      std::function<std::optional<std::string>(const std::string& name, const std::string& text)>;

  // Reads the file into the settings (a missing file changes nothing). Returns the problems it
  // reported, one text each (also logged with "⚠️ ").
  std::vector<std::string> load(const ValueCheck& check = {});
  // From now on every change of a remembered setting is written.
  void start_writing();
  // Writes the remembered settings now. False (and one status line) when the write failed.
  bool save();

  const std::filesystem::path& path() const { return path_; }

  // The file's text for the current settings.
  std::string text() const;

 private:
  void schedule_save();
  void keep_unreadable_copy(std::vector<std::string>& problems);

  std::filesystem::path path_;
  Settings& settings_;
  ActivityLog& logs_;
  UiTaskQueue& ui_;
  std::vector<std::pair<std::string, int>> subscriptions_;  // setting name, token
  bool save_scheduled_ = false;
  std::string written_text_;  // what the file holds, as far as this program wrote or read it
  bool last_save_failed_ = false;
  // Posted saves check it: they may be drained after the file object is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace trevana
