/*
 * Shows the update window and passes work between its thread and the worker's. A timer starts the
 * worker 100 ms after construction; worker() then reports through log(), set_progress(),
 * complete() and fail(). These put their widget changes through ui(), which runs them at once on
 * the thread that built the window and queues them from any other, for drain_ui_queue() to run on
 * a 25 ms timer. cancel() only sets cancelled_, which the worker polls with check_cancelled(), and
 * does not even do that while installing_ is set. Once destroyed_ is set, callbacks no longer run.
 */
#include "updater/updater_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <fstream>

#include "updater/constants.h"
#include "updater/errors.h"
#include "updater/notices.h"
#include "updater/platform.h"
#include "updater/update_server.h"

namespace updater {

namespace fs = std::filesystem;

namespace {

QString q(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string close_app_text() { return "Close " + std::string(APP_NAME); }

constexpr int DRAIN_INTERVAL_MS = 25;
constexpr int WORKER_START_DELAY_MS = 100;

}  // namespace

// persistent_log_ takes the member app_dir_, since the parameter has been moved from; this needs
// app_dir_ declared before it. The window must be built on the thread that runs the event loop,
// because ui_thread_id_ is taken here.
UpdaterWindow::UpdaterWindow(fs::path app_dir, long wait_pid, fs::path close_request_file,
                             UpdaterSettings settings)
    : app_dir_(std::move(app_dir)),
      wait_pid_(wait_pid),
      main_app_(identify_process(wait_pid)),
      close_request_file_(std::move(close_request_file)),
      settings_(std::move(settings)),
      running_updater_(running_executable_path()),
      ui_thread_id_(std::this_thread::get_id()),
      persistent_log_(app_dir_ / UPDATE_LOG_FILE) {
  setWindowTitle(q(std::string(APP_NAME) + " Update"));
  resize(620, 430);
  setMinimumSize(540, 380);
  build_rows();

  std::string installed;
  try {
    installed = load_local_version(app_dir_);
  } catch (const std::exception& e) {
    installed = "Unknown (" + std::string(e.what()) + ")";
  }
  // Writes to log_view_ directly, as this is the UI thread, so build_rows() must have run.
  log("Installed version: " + installed);

  drain_timer_ = new QTimer(this);
  drain_timer_->setInterval(DRAIN_INTERVAL_MS);
  connect(drain_timer_, &QTimer::timeout, this, [this] { drain_ui_queue(); });
  drain_timer_->start();
  // Fires only once the event loop runs. guarded() keeps the handler's exceptions out of Qt's
  // event loop, which does not support them.
  QTimer::singleShot(WORKER_START_DELAY_MS, this, [this] { guarded([this] { start_worker(); }); });
}

UpdaterWindow::~UpdaterWindow() {
  // A worker still running here is told to stop and awaited: its clean-up must not outlive the
  // window it reports to. An installation in progress is never interrupted; it runs to its end.
  cancelled_ = true;
  if (worker_thread_.joinable()) worker_thread_.join();
}

// Each widget gets this window as its parent, which deletes it; the pointers kept in members own
// nothing.
void UpdaterWindow::build_rows() {
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(18, 18, 18, 18);

  auto* heading = new QLabel(q(std::string(APP_NAME) + " Updater"), this);
  QFont heading_font = QApplication::font();
  heading_font.setPointSize(16);
  heading_font.setBold(true);
  heading->setFont(heading_font);
  frame->addWidget(heading);

  status_label_ = new QLabel(q("Preparing update…"), this);
  status_label_->setObjectName("status");
  // Statuses carry texts from the server (an invalid version quoted in a failure): never markup.
  status_label_->setTextFormat(Qt::PlainText);
  status_label_->setWordWrap(true);
  status_label_->setMaximumWidth(570);
  status_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  frame->addWidget(status_label_);

  progress_bar_ = new QProgressBar(this);
  progress_bar_->setRange(0, 100);
  progress_bar_->setValue(0);
  progress_bar_->setTextVisible(false);
  frame->addWidget(progress_bar_);

  percent_label_ = new QLabel("0%", this);
  percent_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  frame->addWidget(percent_label_);

  log_view_ = new QPlainTextEdit(this);
  log_view_->setReadOnly(true);
  log_view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log_view_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  log_view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  frame->addWidget(log_view_, 1);

  frame->addSpacing(12);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  close_app_button_ = new QPushButton(q(close_app_text()), this);
  retry_button_ = new QPushButton("Retry", this);
  cancel_button_ = new QPushButton("Cancel", this);
  for (QPushButton* button : {close_app_button_, retry_button_, cancel_button_})
    buttons->addWidget(button);
  close_app_button_->hide();
  retry_button_->hide();
  frame->addLayout(buttons);

  connect(close_app_button_, &QPushButton::clicked, this,
          [this] { guarded([this] { request_app_close(); }); });
  connect(retry_button_, &QPushButton::clicked, this, [this] { guarded([this] { retry(); }); });
  connect(cancel_button_, &QPushButton::clicked, this, [this] { guarded([this] { cancel(); }); });
}

void UpdaterWindow::run() {
  show();
  if (!destroyed_) QApplication::exec();
}

bool UpdaterWindow::on_ui_thread() const { return std::this_thread::get_id() == ui_thread_id_; }

void UpdaterWindow::guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    report_unexpected_failure("Updater interface error", e);
  }
}

// Enables the button too, since request_app_close() may have disabled it in an earlier run.
void UpdaterWindow::close_app_button_shown(bool shown) {
  close_app_button_->setEnabled(true);
  close_app_button_->setVisible(shown);
}

void UpdaterWindow::cancel_button_enabled(bool enabled) { cancel_button_->setEnabled(enabled); }

// The two logs are written at once on the calling thread, the view through ui(), so an entry is
// kept even if the window goes first. The message is captured by copy because the callback may
// outlive this call.
void UpdaterWindow::log(const std::string& message) {
  log_message("Update", message);
  write_persistent_log(message);
  ui([this, message] {
    log_view_->appendPlainText(q(message));
    log_view_->verticalScrollBar()->setValue(log_view_->verticalScrollBar()->maximum());
  });
}

void UpdaterWindow::write_persistent_log(const std::string& message) {
  persistent_log_.write(message);
}

void UpdaterWindow::set_progress(double percentage, const std::optional<std::string>& status) {
  const double value = std::clamp(percentage, 0.0, 100.0);
  ui([this, value, status] {
    // Rounds to the nearest whole number, a half to the even one in the default mode: 60.5 shows
    // as 60%, 61.5 as 62%.
    const int whole = static_cast<int>(std::nearbyint(value));
    progress_bar_->setValue(whole);
    percent_label_->setText(QString::number(whole) + "%");
    if (status) status_label_->setText(q(*status));
  });
}

void UpdaterWindow::ui(std::function<void()> callback) {
  if (on_ui_thread()) {
    if (!destroyed_) callback();
    return;
  }
  std::lock_guard<std::mutex> lock(ui_queue_lock_);
  ui_queue_.push_back(std::move(callback));
}

void UpdaterWindow::drain_ui_queue() {
  // Swapped out under the lock and run without it, so a slow callback does not hold up the
  // worker's next ui() call.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(ui_queue_lock_);
    batch.swap(ui_queue_);
  }
  for (auto& callback : batch) {
    // Asked before each callback, as destroy_window() may itself be one of the batch.
    if (destroyed_) return;
    try {
      callback();
    } catch (const std::exception& e) {
      const std::string detail =
          "Updater interface callback failed: " + error_kind(e) + ": " + e.what();
      write_persistent_log(detail);
      log_message("Update UI", detail, true);
      if (!failed_) fail(detail);
    }
  }
}

void UpdaterWindow::check_cancelled() const {
  if (cancelled_) throw UpdateCancelled();
}

// Starts a run, first or retried, with its flags reset. cancelled_ has to be false before the
// thread starts, or the new run would end at its first check; worker_active_ is set first so that
// a second call is refused.
void UpdaterWindow::start_worker() {
  if (worker_active_) {
    log("An update operation is already running.");
    return;
  }
  worker_active_ = true;
  failed_ = false;
  finished_ = false;
  installing_ = false;
  cancelled_ = false;
  ui([this] {
    retry_button_->hide();
    close_app_button_->hide();
    cancel_button_->setText("Cancel");
    cancel_button_->setEnabled(true);
    progress_bar_->setValue(0);
    percent_label_->setText("0%");
  });
  set_progress(1, "Starting updater…");
  // The previous worker has marked itself inactive as its last step; it is ending or ended.
  if (worker_thread_.joinable()) worker_thread_.join();
  // Assigning to a thread that is still joinable would terminate the program, hence the join
  // above.
  try {
    worker_thread_ = std::thread([this] {
      name_current_thread("update-worker");
      worker();
    });
  } catch (const std::system_error& e) {
    worker_active_ = false;
    fail("Could not start update worker: " + error_kind(e) + ": " + e.what());
  }
}

void UpdaterWindow::retry() {
  if (worker_active_) return;
  retry_button_->hide();
  cancel_button_->setText("Cancel");
  start_worker();
}

// The order matters: an installation is not stopped, an ended run closes the window, and a running
// one is only flagged. The worker throws at its next check_cancelled() and then queues
// destroy_window().
void UpdaterWindow::cancel() {
  if (installing_) {
    status_label_->setText("Installation is being finalized and cannot be interrupted safely.");
    return;
  }
  if (finished_ || failed_) {
    destroy_window();
    return;
  }
  cancelled_ = true;
  status_label_->setText(q("Cancelling safely…"));
  cancel_button_->setEnabled(false);
}

void UpdaterWindow::on_window_close() {
  if (!installing_ && (finished_ || failed_)) {
    destroy_window();
    return;
  }
  cancel();
}

void UpdaterWindow::closeEvent(QCloseEvent* event) {
  if (destroyed_) {
    event->accept();
    return;
  }
  // While a run goes on, a close counts as a cancel; the window stays until destroy_window() calls
  // close() with destroyed_ set.
  event->ignore();
  guarded([this] { on_window_close(); });
}

// destroyed_ is set before close(), since closeEvent() accepts only then; it also makes a second
// call do nothing.
void UpdaterWindow::destroy_window() {
  if (destroyed_) return;
  destroyed_ = true;
  drain_timer_->stop();
  close();
  emit window_destroyed();
}

// Asks the app to end, by the request file if a path was given, else by its PID, while
// wait_for_main_app() goes on polling. A failed request does not fail the update: the button comes
// back for another try.
void UpdaterWindow::request_app_close() {
  close_app_button_->setEnabled(false);
  status_label_->setText(q("Requesting " + std::string(APP_NAME) + " to close…"));
  log("Close requested for " + std::string(APP_NAME) + " (PID " + std::to_string(wait_pid_) + ").");
  try {
    if (!close_request_file_.empty()) {
      std::ofstream out(close_request_file_, std::ios::binary | std::ios::trunc);
      out << "close\n";
      // Flushes the text, so that the check below also sees a failed write.
      out.close();
      if (!out)
        throw IoError("Cannot write the close request " + close_request_file_.string() + ": " +
                      std::error_code(errno, std::generic_category()).message());
    } else {
      request_process_end(wait_pid_);
    }
  } catch (const std::exception& e) {
    const std::string detail = "Could not request app close: " + error_kind(e) + ": " + e.what();
    log(detail);
    status_label_->setText(q(detail));
    close_app_button_->setEnabled(true);
  }
}

// Also ends the runs that installed nothing, up to date or locked out by another updater. With
// finished_ set, a click on the button now reading "Close" makes cancel() close the window.
void UpdaterWindow::complete() {
  finished_ = true;
  installing_ = false;
  ui([this] {
    close_app_button_->hide();
    retry_button_->hide();
    cancel_button_->setText("Close");
    cancel_button_->setEnabled(true);
  });
}

void UpdaterWindow::fail(const std::string& message) {
  // Once a failed run has ended, its message stays and later ones are dropped. While the worker is
  // active a further failure is still shown.
  if (failed_ && !worker_active_) return;
  failed_ = true;
  installing_ = false;
  log("ERROR: " + message);
  ui([this, message] {
    status_label_->setText(q("Update failed: " + message));
    close_app_button_->hide();
    retry_button_->show();
    cancel_button_->setText("Close");
    cancel_button_->setEnabled(true);
  });
}

void UpdaterWindow::report_unexpected_failure(const std::string& context,
                                              const std::exception& error,
                                              const std::string& trace) {
  const std::string detail = context + ": " + error_kind(error) + ": " + error.what();
  write_persistent_log(detail);
  std::string trimmed = trace;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back())))
    trimmed.pop_back();
  if (!trimmed.empty()) write_persistent_log(trimmed);
  // Queued even on the UI thread, unlike ui(): fail() runs at the next drain, after the handler
  // that threw has ended.
  std::lock_guard<std::mutex> lock(ui_queue_lock_);
  ui_queue_.push_back([this, detail] { fail(detail); });
}

}  // namespace updater
