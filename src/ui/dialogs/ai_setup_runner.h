// The "AI Setup" button's work: downloading and unpacking the AI engine on a worker thread while a
// progress dialog shows how far it got. The window stays responsive; the installer's messages and
// dialogs reach the window through the UI task queue (a dialog's worker waits for its answer).
//
// One installation at a time: pressing "AI Setup" again while one runs does nothing. Destroying the
// runner (with the window) closes the UI task queue, so a worker waiting for a dialog is released,
// and then waits for the worker to end.
#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <memory>
#include <thread>

namespace trevana {

class AppCore;
class Host;

class AiSetupRunner : public QObject {
  Q_OBJECT
 public:
  // `window` owns the progress dialog; `host` shows the installer's messages on the UI thread.
  AiSetupRunner(QWidget* window, AppCore& core, Host& host);
  ~AiSetupRunner() override;

  // The button's action (download_ai_engine). UI thread.
  void download_ai_engine();
  bool running() const { return running_; }
  QProgressDialog* progress_dialog() const { return dialog_; }

 signals:
  // The worker ended; `ok` as the installer reported it.
  void finished(bool ok);

 private:
  void show_progress(const QString& text, std::optional<double> percent);
  void finish(bool ok);

  QWidget* window_;
  AppCore& core_;
  Host& host_;
  QPointer<QProgressDialog> dialog_;
  std::thread worker_;
  bool running_ = false;
};

}  // namespace trevana
