#include "ui/binding/label_text_binder.h"

namespace trevana {

LabelTextBinder::LabelTextBinder(QLabel* label, Bindable<std::string> value)
    : Binder(label), label_(label), value_(std::move(value)) {
  watch(value_);
  refresh();
}

void LabelTextBinder::refresh() { label_->setText(QString::fromStdString(value_.get())); }

LabelTextBinder* bind_label_text(QLabel* label, Bindable<std::string> value) {
  return new LabelTextBinder(label, std::move(value));
}

}  // namespace trevana
