/*
 * Computes a hint's fixed size from its current text, margins and wrap width.
 */
#include "ui/options/hint_label.h"

#include <QFontMetrics>
#include <algorithm>

namespace trevana {

HintLabel::HintLabel(const QString& text, int wrap, QWidget* parent)
    : QLabel(text, parent), wrap_(wrap) {
  setWordWrap(true);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setProperty("wrap", wrap);
}

QSize HintLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  const int natural = fontMetrics().horizontalAdvance(text()) + 2 + m.left() + m.right();
  // With wrap 280 and no margins, a 100-pixel text gets width 102, while a 500-pixel text gets 280
  // and wraps.
  const int width = std::min(wrap_, std::max(natural, 1));
  const int height = text().isEmpty() ? 0 : heightForWidth(width);
  return {width, std::max(height, 0)};
}

QSize HintLabel::minimumSizeHint() const { return sizeHint(); }

}  // namespace trevana
