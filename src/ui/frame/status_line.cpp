/*
 * Keeps the whole message in `message_` while the label itself holds only the part that fits. A
 * new message, a resize and a font or style change each lead to `refresh_elision`, which cuts
 * again from the whole text.
 */
#include "ui/frame/status_line.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>

#include "ui/theme/style_role.h"

namespace trevana {

StatusLine::StatusLine(QWidget* parent, int clear_after_ms)
    : QLabel(parent), clear_after_ms_(clear_after_ms) {
  set_role(this, "Muted");
  // Messages are shown literally, even if they contain something like "<b>".
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  clear_timer_.setSingleShot(true);
  connect(&clear_timer_, &QTimer::timeout, this, [this] { show_message(QString()); });
}

void StatusLine::show_message(const QString& text) {
  message_ = text;
  setToolTip(text);
  refresh_elision();
  // The timeout shows an empty message and so ends here with the timer stopped; any other message
  // restarts the full time.
  if (text.isEmpty() || clear_after_ms_ <= 0)
    clear_timer_.stop();
  else
    clear_timer_.start(clear_after_ms_);
}

QSize StatusLine::sizeHint() const {
  const QMargins margins = contentsMargins();
  // Measured on the whole message, not the cut one, so the line can grow back when there is room.
  return QSize(fontMetrics().horizontalAdvance(message_) + margins.left() + margins.right(),
               fontMetrics().height() + margins.top() + margins.bottom());
}

QSize StatusLine::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void StatusLine::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refresh_elision();
}

void StatusLine::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    updateGeometry();
    refresh_elision();
  }
}

void StatusLine::refresh_elision() {
  const QString shown = fontMetrics().elidedText(message_, Qt::ElideRight, std::max(0, width()));
  // Setting the text makes the label ask for a new layout, so unchanged text is left alone.
  if (shown != text()) setText(shown);
}

}  // namespace trevana
