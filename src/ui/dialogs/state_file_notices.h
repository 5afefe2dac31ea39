// What the queue's state file tells the person at once: a save that failed (the file on disk is
// older than the queue shown) and a queue held by another Trevana window or trevana-cli (this
// window neither loaded nor will save it). Each notice opens one dialog; while another program
// holds the queue, the controls that would change it stay off, since no change could ever be saved.
//
// The file calls its handler from inside its own work (a load, a save's completion): the dialog is
// opened later, from the event loop, and without a nested loop of its own, so no core call is
// re-entered while it is open. UI thread only.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>

#include "queue/queue_state_file.h"

namespace trevana {

class StateFileNotices : public QObject {
  Q_OBJECT
 public:
  // Becomes `file`'s notice handler (set it before the first load or save) until destroyed; the
  // dialogs belong to `owner`. `set_queue_changes_enabled(false)` turns the queue-changing
  // controls off. `parent` (the widget of those controls) must go before `file` does.
  StateFileNotices(QueueStateFile& file, QWidget* owner,
                   std::function<void(bool)> set_queue_changes_enabled, QObject* parent);
  ~StateFileNotices() override;

  // The dialog of each kind while it is open; null otherwise.
  QMessageBox* save_failed_dialog() const { return save_failed_dialog_; }
  QMessageBox* queue_locked_dialog() const { return queue_locked_dialog_; }

 private:
  void show_notice(StateFileNotice notice, const QString& message);

  QueueStateFile& file_;
  QWidget* owner_;
  std::function<void(bool)> set_queue_changes_enabled_;
  bool locked_shown_ = false;
  QPointer<QMessageBox> save_failed_dialog_;
  QPointer<QMessageBox> queue_locked_dialog_;
};

}  // namespace trevana
