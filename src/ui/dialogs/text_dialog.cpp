#include "ui/dialogs/text_dialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/style_role.h"

namespace trevana {

namespace {

// The text area's own vertical scroll bar, kept hidden: it passes its range, steps and position
// to the bar shown beside the text area (which the text area cannot place outside its border).
class MirroredScrollBar : public QScrollBar {
 public:
  explicit MirroredScrollBar(QScrollBar* shown) : QScrollBar(Qt::Vertical), shown_(shown) {
    connect(shown_, &QScrollBar::valueChanged, this, &QScrollBar::setValue);
  }

 protected:
  void sliderChange(SliderChange change) override {
    QScrollBar::sliderChange(change);
    shown_->setRange(minimum(), maximum());
    shown_->setPageStep(pageStep());
    shown_->setSingleStep(singleStep());
    shown_->setValue(value());
  }

 private:
  QScrollBar* shown_;
};

}  // namespace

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
  // Reports line up their values by padding the labels with spaces.
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_->setPlainText(body);
  text_->setReadOnly(true);  // still selectable and copyable
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  auto* text_row = new QHBoxLayout();
  text_row->setSpacing(10);  // the scroll bar stands 10 px right of the text area
  text_row->addWidget(text_, 1);
  auto* scroll_bar = new QScrollBar(Qt::Vertical, this);
  text_->setVerticalScrollBar(new MirroredScrollBar(scroll_bar));
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text_row->addWidget(scroll_bar);
  layout->addLayout(text_row, 1);
  layout->addSpacing(12);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(close);
  layout->addLayout(buttons);
}

TextDialog* open_text_dialog(QWidget* owner, const QString& title, const QString& body,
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
