/*
 * Runs the AI engine installer on a worker thread while a modal progress dialog stays up on the UI
 * thread. download_ai_engine() builds the dialog, copies the needed setting and starts the thread;
 * the installer talks to a WorkerHost, which passes dialogs through the UI task queue and posts
 * progress to show_progress(). The worker's last act is to queue finish(), which joins the thread,
 * closes the dialog and emits the result. One run is active at a time, guarded by running_.
 */
#include "ui/dialogs/ai_setup_runner.h"

#include <QApplication>

#include "app/host.h"
#include "core/app_core.h"
#include "engine/settings.h"
#include "upscale/ai_engine_install.h"

namespace trevana {

namespace {

// The installer's host on the worker: every call is handed to the UI thread. Dialogs wait for the
// user; progress is posted without waiting.
class WorkerHost : public Host {
 public:
  WorkerHost(UiTaskQueue& ui, Host& window_host, AiSetupRunner* runner,
             std::function<void(QString, std::optional<double>)> progress)
      : ui_(ui), window_host_(window_host), runner_(runner), progress_(std::move(progress)) {}

  void write_console(std::string_view line) override { window_host_.write_console(line); }
  void show_info(std::string_view title, std::string_view message) override {
    forward([&h = window_host_, t = std::string(title), m = std::string(message)] {
      h.show_info(t, m);
    });
  }
  void show_warning(std::string_view title, std::string_view message) override {
    forward([&h = window_host_, t = std::string(title), m = std::string(message)] {
      h.show_warning(t, m);
    });
  }
  void show_error(std::string_view title, std::string_view message) override {
    forward([&h = window_host_, t = std::string(title), m = std::string(message)] {
      h.show_error(t, m);
    });
  }
  bool ask_yes_no(std::string_view title, std::string_view message) override {
    // The UI thread writes the answer through a reference to this local, so forward() has to wait
    // for it. If the queue is closed before the question is asked, the answer stays false, meaning
    // no.
    bool answer = false;
    forward([&, t = std::string(title), m = std::string(message)] {
      answer = window_host_.ask_yes_no(t, m);
    });
    return answer;
  }
  void begin_task_progress(std::string_view, std::string_view text) override {
    post(QString::fromStdString(std::string(text)), std::nullopt);
  }
  void update_task_progress(std::string_view text, std::optional<double> percent) override {
    post(QString::fromStdString(std::string(text)), percent);
  }
  // Nothing closes here: the dialog serves the whole run, which may report several tasks, and
  // finish() takes it down.
  void end_task_progress() override {}

 private:
  void forward(std::function<void()> fn) {
    try {
      ui_.run_on_ui_thread(std::move(fn), true);
    } catch (const UiQueueClosed&) {
      // The window is going away: nobody is left to answer.
    }
  }
  void post(QString text, std::optional<double> percent) {
    // The progress callback holds a plain pointer to the runner, so the queued call tests the
    // QPointer before using it.
    QPointer<AiSetupRunner> runner(runner_);
    auto progress = progress_;
    QMetaObject::invokeMethod(
        runner_,
        [runner, progress, text, percent] {
          if (runner) progress(text, percent);
        },
        Qt::QueuedConnection);
  }

  UiTaskQueue& ui_;
  Host& window_host_;
  AiSetupRunner* runner_;
  std::function<void(QString, std::optional<double>)> progress_;
};

}  // namespace

AiSetupRunner::AiSetupRunner(QWidget* window, AppCore& core, Host& host)
    : QObject(window), window_(window), core_(core), host_(host) {}

AiSetupRunner::~AiSetupRunner() {
  if (worker_.joinable()) {
    // The queue is closed before the join because a worker inside forward() waits for this very
    // thread; joining first would leave the two waiting for each other. After a finished run the
    // thread is no longer joinable and the queue stays open.
    core_.ui.close();
    worker_.join();
  }
}

void AiSetupRunner::download_ai_engine() {
  if (running_) return;
  if (worker_.joinable()) worker_.join();  // the previous run has ended
  running_ = true;

  dialog_ = new QProgressDialog(window_);
  dialog_->setWindowTitle("AI Setup");
  dialog_->setLabelText("Preparing AI engine download...");
  dialog_->setCancelButton(nullptr);
  dialog_->setRange(0, 0);
  dialog_->setMinimumDuration(0);
  dialog_->setWindowModality(Qt::WindowModal);
  // Without these two calls the dialog would reset and hide itself on reaching 100, although the
  // installer may still have work to report.
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  dialog_->setMinimumWidth(420);
  dialog_->show();

  // The worker reads its own copy of the one setting it needs: settings belong to the UI thread.
  auto settings = std::make_shared<Settings>();
  settings->at("upscale_ai_engine").set(core_.settings.get(setting::upscale_ai_engine));
  const std::filesystem::path root = core_.ai_engine->ai_engine_root_dir();
  QPointer<AiSetupRunner> self(this);
  auto host = std::make_shared<WorkerHost>(
      core_.ui, host_, this,
      [this](QString text, std::optional<double> percent) { show_progress(text, percent); });
  worker_ = std::thread([this, self, settings, host, root] {
    bool ok = false;
    try {
      AiEngineInstaller installer(core_.ui, *host, core_.logs, *settings, root);
      ok = installer.download_ai_engine();
    } catch (const std::exception& e) {
      // An exception that leaves a thread function ends the process. Here it is logged instead,
      // and ok stays false for finish().
      core_.logs.log(std::string("❌ AI engine download failed: ") + e.what());
    }
    QMetaObject::invokeMethod(
        self.data(),
        [self, ok] {
          if (self) self->finish(ok);
        },
        Qt::QueuedConnection);
  });
}

// No percentage means a busy bar (range 0 to 0), while 0.0 is a real value and shows an empty bar;
// 42.7 is cut to 42. An empty text keeps the previous label.
void AiSetupRunner::show_progress(const QString& text, std::optional<double> percent) {
  if (!dialog_) return;
  if (!text.isEmpty()) dialog_->setLabelText(text);
  if (percent) {
    dialog_->setRange(0, 100);
    dialog_->setValue(static_cast<int>(*percent));
  } else {
    dialog_->setRange(0, 0);
  }
}

void AiSetupRunner::finish(bool ok) {
  running_ = false;
  // The call to finish() was the worker's last step, so this waits just for the thread function to
  // return.
  if (worker_.joinable()) worker_.join();
  if (dialog_) {
    dialog_->close();
    // setValue() on a modal QProgressDialog processes events, so finish() can run inside
    // show_progress(); deferred deletion keeps the dialog alive until that call has returned.
    dialog_->deleteLater();
  }
  // Emitted last, with running_ cleared and the thread joined, so a slot may start another
  // download at once.
  emit finished(ok);
}

}  // namespace trevana
