// The "Trim" options page: the preview source with its duration, the start and end of the range
// (a slider and a typed time each) and the ffplay preview of the range. The page says that the
// range applies to the files queued from now on: each queued file keeps the plan it was queued
// with.
//
// The two sliders keep a value of their own: they move in half seconds and write clip_start /
// clip_end. The time entries take "hh:mm:ss.mmm" (or "mm:ss", or seconds) to the millisecond,
// write the setting and move their slider along; they show the setting's value otherwise. The
// source's duration is probed on a worker thread; the page stays usable meanwhile, and only the
// answer for the latest pick is applied. Destroying the page waits for a probe still running.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace trevana {

class Settings;

class TrimPage : public QWidget {
  Q_OBJECT
 public:
  struct Tools {
    // Reads a file's duration in seconds; called on a worker thread.
    std::function<std::optional<double>(const std::filesystem::path&)> probe_duration;
    std::filesystem::path ffplay_path;
    // Asks for the preview source; an empty answer means cancelled. Default: the file chooser.
    std::function<QString(QWidget*)> choose_file;
    // Starts the preview without waiting; false with an error text when it cannot start.
    // Default: a detached child process.
    std::function<bool(const std::vector<std::string>&, QString*)> launch;
    // Shows a message box ("warning" or "error"). Default: QMessageBox.
    std::function<void(const QString& kind, const QString& title, const QString& text)> message;
  };

  TrimPage(Settings& settings, Tools tools, QWidget* parent = nullptr);
  ~TrimPage() override;

  // The preview source's duration in seconds; 0 while none is loaded or it could not be read.
  double clip_duration() const { return clip_duration_; }

  void browse_clip_source();
  // Loads `path` as the preview source (the part of browse_clip_source after the chooser).
  void load_clip_source(const QString& path);
  void preview_clip_in_ffplay();
  void update_clip_labels();
  void on_clip_start_changed(double seconds);
  void on_clip_end_changed(double seconds);
  // A time typed into the start or end entry (its text when editing finished). A text that is no
  // time leaves the range as it was and says how to type one.
  void apply_typed_start(const QString& text);
  void apply_typed_end(const QString& text);

  // True while a duration probe runs.
  bool probing() const { return probing_; }

 signals:
  // The duration probe of the latest pick has been applied.
  void clip_source_loaded();

 private:
  friend struct OptionsPageTestAccess;
  struct Widgets {
    QCheckBox* clip_enabled_check = nullptr;
    QLineEdit* clip_source_entry = nullptr;
    QPushButton* pick_button = nullptr;
    QLabel* clip_info_label = nullptr;
    QLabel* range_note_label = nullptr;  // "applies to the files queued from now on"
    QLineEdit* clip_start_entry = nullptr;
    QSlider* clip_start_scale = nullptr;
    QLineEdit* clip_end_entry = nullptr;
    QSlider* clip_end_scale = nullptr;
    QPushButton* preview_button = nullptr;
  };

  void apply_duration(int generation, std::optional<double> duration);
  void set_slider_range(double maximum_seconds);
  // The typed time as seconds within the source, or nothing (and the hint) when it is no time.
  std::optional<double> typed_seconds(const QString& text);
  void move_slider(QSlider* slider, double seconds);

  Settings& settings_;
  Tools tools_;
  Widgets w_;
  double clip_duration_ = 0.0;
  std::thread probe_thread_;
  int generation_ = 0;
  bool probing_ = false;
};

}  // namespace trevana
