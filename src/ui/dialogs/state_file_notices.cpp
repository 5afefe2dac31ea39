/*
 * Turns the state file's notices into message boxes, one slot per kind. A notice goes from the
 * file's handler through a queued call to `show_notice`, which picks the texts and remembers the
 * open box in a QPointer. A locked queue also switches off the controls that change it.
 */
#include "ui/dialogs/state_file_notices.h"

#include <QMessageBox>
#include <QWidget>

#include "ui/qt_host.h"

namespace trevana {

StateFileNotices::StateFileNotices(QueueStateFile& file, QWidget* owner,
                                   std::function<void(bool)> set_queue_changes_enabled,
                                   QObject* parent)
    : QObject(parent),
      file_(file),
      owner_(owner),
      set_queue_changes_enabled_(std::move(set_queue_changes_enabled)) {
  // The handler is stored in the file, so it holds a guarded pointer instead of a bare `this`.
  QPointer<StateFileNotices> self(this);
  file_.set_notice_handler([self](StateFileNotice notice, const std::string& message) {
    if (!self) return;
    // The message is converted and copied into the queued call, because the reference need not
    // outlive the handler.
    QMetaObject::invokeMethod(
        self.data(),
        [self, notice, text = to_qstring(message)] {
          if (self) self->show_notice(notice, text);
        },
        Qt::QueuedConnection);
  });
}

// `file_` must still exist here, which is why this object has to go first.
StateFileNotices::~StateFileNotices() { file_.set_notice_handler({}); }

void StateFileNotices::show_notice(StateFileNotice notice, const QString& message) {
  QString title;
  QString text;
  QPointer<QMessageBox>* slot = nullptr;
  if (notice == StateFileNotice::QueueLocked) {
    // Runs for each lock notice, even when the dialog was already shown. The callback must be set:
    // calling an empty std::function throws.
    set_queue_changes_enabled_(false);
    if (locked_shown_) return;  // the queue stays locked for the whole run: one dialog says so
    locked_shown_ = true;
    title = QStringLiteral("Queue in use");
    text = message + QStringLiteral(
                         "\n\nAdding, removing, moving and retrying items is turned off in this "
                         "window. Close the other program and start Trevana again to work on the "
                         "queue.");
    slot = &queue_locked_dialog_;
  } else {
    // One failure of a run of them reaches here; a dialog still open already says the same.
    if (save_failed_dialog_) return;
    title = QStringLiteral("Queue not saved");
    text = message + QStringLiteral(
                         "\n\nThe saved queue is older than the one shown. Trevana tries again "
                         "with the next change.");
    slot = &save_failed_dialog_;
  }
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, owner_);
  // Deleting the box on close clears its QPointer, so a later failed save can open a new one.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);  // shown without a nested event loop
  *slot = box;
  box->show();
}

}  // namespace trevana
