/*
 * Shows a text value in a label, one way, and can tie the label's visibility to it.
 */
#include "ui/binding/label_text_binder.h"

namespace trevana {

LabelTextBinder::LabelTextBinder(QLabel* label, Bindable<std::string> value,
                                 bool hide_when_empty)
    : Binder(label), label_(label), value_(std::move(value)), hide_when_empty_(hide_when_empty) {
  watch(value_);
  refresh();
}

void LabelTextBinder::refresh() {
  const std::string text = value_.get();
  label_->setText(QString::fromStdString(text));
  // Give the label its parent before binding: the constructor already refreshes, and
  // setVisible(true) on a widget without a parent opens it as a window.
  if (hide_when_empty_) label_->setVisible(!text.empty());
}

LabelTextBinder* bind_label_text(QLabel* label, Bindable<std::string> value,
                                 bool hide_when_empty) {
  return new LabelTextBinder(label, std::move(value), hide_when_empty);
}

}  // namespace trevana
