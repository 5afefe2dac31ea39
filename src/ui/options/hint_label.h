// A hint: a label whose text wraps at a fixed width in pixels. It is as wide as its text up to that
// width and as tall as the wrapped text needs at that width, so layouts neither squeeze it nor clip
// its lines.
//
// It does not take part in a layout's height-for-width pass: a grid asks that height for the whole
// width of the column the hint spans, while the hint sits left-aligned at its own narrower width,
// so a long text (one set later, from a binding) got the height of fewer lines than it wraps into
// and was drawn clipped over its neighbours. Its size hint already is the height at its own width.
#pragma once

#include <QLabel>

namespace trevana {

class HintLabel : public QLabel {
  Q_OBJECT
 public:
  HintLabel(const QString& text, int wrap, QWidget* parent = nullptr);

  int wrap_width() const { return wrap_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return false; }
  QSize minimumSizeHint() const override;

 private:
  int wrap_;
};

}  // namespace trevana
