// A hint: a label whose text wraps at a fixed width in pixels. It is as wide as its text up to that
// width and as tall as the wrapped text needs, so layouts neither squeeze it nor clip its lines.
#pragma once

#include <QLabel>

namespace trevana {

class HintLabel : public QLabel {
  Q_OBJECT
 public:
  HintLabel(const QString& text, int wrap, QWidget* parent = nullptr);

  int wrap_width() const { return wrap_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  int wrap_;
};

}  // namespace trevana
