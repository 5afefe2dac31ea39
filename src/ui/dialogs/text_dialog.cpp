#include "ui/dialogs/text_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/style_role.h"

namespace trevana {

TextDialog::TextDialog(QWidget* owner, const QString& title, const QString& body, QSize size)
    : QDialog(owner) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  resize(size);
  setMinimumSize(560, 420);
  setSizeGripEnabled(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(0);

  auto* header = new QLabel(title, this);
  set_style_role(header, "Header");
  layout->addWidget(header);
  layout->addSpacing(12);

  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("text_dialog_body"));
  set_style_role(text_, "TextWindow");
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setPlainText(body);
  text_->setReadOnly(true);  // still selectable and copyable
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  layout->addWidget(text_, 1);
  layout->addSpacing(12);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(close);
  layout->addLayout(buttons);
}

TextDialog* _open_text_dialog(QWidget* owner, const QString& title, const QString& body,
                              QSize size) {
  auto* dialog = new TextDialog(owner, title, body, size);
  dialog->setWindowModality(Qt::ApplicationModal);  // modal without a nested event loop
  dialog->show();
  QPointer<TextDialog> guard(dialog);
  QTimer::singleShot(10, dialog, [guard] {
    if (!guard) return;
    guard->activateWindow();
    guard->text_area()->setFocus();
  });
  return dialog;
}

}  // namespace trevana
