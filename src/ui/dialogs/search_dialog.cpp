/*
 * Asks for one line of search text and turns each way of closing the dialog into an optional
 * answer. The button handlers store `answer_` before they accept, and every rejection resets it.
 * `ask` ties this together: it places a dialog on the stack, runs it until it closes and copies
 * the answer out.
 */
#include "ui/dialogs/search_dialog.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/style_role.h"

namespace trevana {

SearchDialog::SearchDialog(QWidget* owner, const QString& current_search) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Search Queue"));
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(8);

  auto* header = new QLabel(QStringLiteral("Search Queue"), this);
  set_style_role(header, "Header");
  layout->addWidget(header);
  auto* hint = new QLabel(QStringLiteral("Filter by movie, TV show, folder, or filename."), this);
  set_style_role(hint, "Muted");
  layout->addWidget(hint);

  entry_ = new QLineEdit(current_search, this);
  QFont font = entry_->font();
  // The size is set before the width is measured below, because the metrics must be those of the
  // font the entry really uses.
  font.setPointSize(11);
  entry_->setFont(font);
  // 58 characters wide, plus the frame and padding of the entry.
  entry_->setFixedWidth(QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * 58 + 16);
  // Typing at once replaces the earlier search.
  entry_->selectAll();
  layout->addWidget(entry_);

  auto* note =
      new QLabel(QStringLiteral("Search works together with the selected status filter."), this);
  set_style_role(note, "Muted");
  layout->addWidget(note);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  search_ = new QPushButton(QStringLiteral("Search"), this);
  set_style_role(search_, "Primary");
  search_->setDefault(true);  // Return searches
  clear_ = new QPushButton(QStringLiteral("Clear"), this);
  // Auto-default is turned off here and on Cancel; otherwise either button would take over Return
  // while it has the focus.
  clear_->setAutoDefault(false);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setAutoDefault(false);
  buttons->addWidget(search_);
  buttons->addWidget(clear_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);

  connect(search_, &QPushButton::clicked, this, [this] {
    answer_ = entry_->text().trimmed();
    accept();
  });
  connect(clear_, &QPushButton::clicked, this, [this] {
    // An empty string is still an answer, distinct from the unset optional that a cancel leaves.
    answer_ = QString();
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // Escape and closing the window also end in `rejected`, so this one handler covers them together
  // with Cancel.
  connect(this, &QDialog::rejected, this, [this] { answer_.reset(); });

  layout->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
  entry_->setFocus();
}

void SearchDialog::centre_on(const QWidget* owner) {
  if (!owner) return;
  // Before the first show, `width()` and `height()` are not yet the laid-out size. With an owner
  // at x 100, 1000 px wide, and a 520 px dialog, x is 100 + 240 = 340; a narrower owner gives 100.
  adjustSize();
  const QRect frame = owner->frameGeometry();
  const int x = frame.x() + std::max(0, (frame.width() - width()) / 2);
  const int y = frame.y() + std::max(0, (frame.height() - height()) / 2);
  move(x, y);
}

std::optional<QString> SearchDialog::ask(QWidget* owner, const QString& current_search) {
  SearchDialog dialog(owner, current_search);
  dialog.centre_on(owner ? owner->window() : nullptr);
  // The result code is not needed, since `answer_` already tells the outcomes apart.
  dialog.exec();
  return dialog.answer();
}

}  // namespace trevana
