// The updater's one window and its worker.
//
// The window shows a heading, a status text, a progress bar with its percentage, a log and three
// buttons ("Close Trevana", "Retry", "Cancel"/"Close"). The worker runs on the thread
// "update-worker": it checks the server's version, downloads and verifies the package, unpacks it,
// checks that installing can succeed, waits for Trevana to exit and installs. It never touches a
// widget: every change goes through `ui`, which queues it for the UI thread, drained every 25 ms.
//
// Flags: `cancelled` is set by the user and polled by the worker; `finished`, `failed`,
// `installing` and `worker_active` are written by both threads, so all are atomics. Writes to the
// persistent log are serialised inside PersistentLog.
//
// Destroying the window ends the program. It happens after success or failure when the user
// closes, or when a cancelled worker has unwound; the window then waits for the worker thread to
// finish removing its temporary folder, so nothing is left behind when the process ends.
#pragma once

#include <QWidget>
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "updater/build_settings.h"
#include "updater/platform.h"
#include "updater/update_log.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace updater {

class UpdaterWindow : public QWidget {
  Q_OBJECT

 public:
  UpdaterWindow(std::filesystem::path app_dir, long wait_pid,
                std::filesystem::path close_request_file, UpdaterSettings settings);
  ~UpdaterWindow() override;

  // Shows the window and runs the event loop until the window is destroyed.
  void run();

  // Operations named by the updater's design; the buttons and the close box call them.
  void log(const std::string& message);
  void write_persistent_log(const std::string& message);
  void set_progress(double percentage, const std::optional<std::string>& status = std::nullopt);
  void ui(std::function<void()> callback);
  void drain_ui_queue();
  void check_cancelled() const;
  void start_worker();
  void retry();
  void cancel();
  void on_window_close();
  void request_app_close();
  void complete();
  void fail(const std::string& message);
  void report_unexpected_failure(const std::string& context, const std::exception& error,
                                 const std::string& trace = {});

  // State, for the program and for tests that drive the window.
  bool is_finished() const { return finished_; }
  bool has_failed() const { return failed_; }
  bool is_installing() const { return installing_; }
  bool is_worker_active() const { return worker_active_; }
  bool is_destroyed() const { return destroyed_; }
  const std::filesystem::path& log_path() const { return persistent_log_.path(); }

  QLabel* status_label() const { return status_label_; }
  QLabel* percent_label() const { return percent_label_; }
  QProgressBar* progress_bar() const { return progress_bar_; }
  QPlainTextEdit* log_view() const { return log_view_; }
  QPushButton* close_app_button() const { return close_app_button_; }
  QPushButton* retry_button() const { return retry_button_; }
  QPushButton* cancel_button() const { return cancel_button_; }

 signals:
  void window_destroyed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_rows();
  void destroy_window();
  bool on_ui_thread() const;
  void guarded(const std::function<void()>& handler);  // a button handler, errors reported
  void close_app_button_shown(bool shown);             // UI thread
  void cancel_button_enabled(bool enabled);            // UI thread

  // The worker's steps (update_worker.cpp).
  void worker();
  void run_update(std::string& stage, std::filesystem::path& temp_folder);
  // The verified trusted comment, to record once the package is installed; nothing without a
  // signing key.
  std::optional<std::string> verify_signature(const std::filesystem::path& archive,
                                              const std::string& package);
  void preflight_install(const std::filesystem::path& payload, const std::string& latest);
  void wait_for_main_app();
  void remove_close_request();  // Trevana normally removes it; one it never saw must not stay
  void install_with_temporary_helper(const std::filesystem::path& payload,
                                     const std::filesystem::path& temp_folder);
  void install_in_process(const std::filesystem::path& payload);
  void show_install_progress(long long done, long long total, const std::string& name);

  std::filesystem::path app_dir_;
  long wait_pid_;
  ProcessIdentity main_app_;  // the process behind wait_pid_ when the updater started
  std::filesystem::path close_request_file_;
  UpdaterSettings settings_;
  std::filesystem::path running_updater_;

  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> installing_{false};
  std::atomic<bool> worker_active_{false};
  std::atomic<bool> destroyed_{false};
  std::atomic<bool> tls_only_noted_{false};
  std::thread::id ui_thread_id_;
  std::thread worker_thread_;

  std::mutex ui_queue_lock_;
  std::deque<std::function<void()>> ui_queue_;
  PersistentLog persistent_log_;

  QLabel* status_label_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
  QLabel* percent_label_ = nullptr;
  QPlainTextEdit* log_view_ = nullptr;
  QPushButton* close_app_button_ = nullptr;
  QPushButton* retry_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QTimer* drain_timer_ = nullptr;
};

}  // namespace updater
