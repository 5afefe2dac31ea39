/*
 * Maps a text value to a set of buttons: a click writes the text paired with the button, and
 * refresh() checks the button whose text equals the value. The binder belongs to the owner, not to
 * the buttons, and keeps plain pointers to them, so the buttons have to live as long as it can
 * refresh.
 */
#include "ui/binding/radio_group_binder.h"

#include <QSignalBlocker>

namespace trevana {

RadioGroupBinder::RadioGroupBinder(QObject* owner, std::vector<Choice> choices,
                                   Bindable<std::string> value)
    : Binder(owner),
      group_(new QButtonGroup(this)),
      choices_(std::move(choices)),
      value_(std::move(value)) {
  for (auto& [button, text] : choices_) {
    button->setCheckable(true);
    group_->addButton(button);
    // Each handler holds its own copy of the text, independent of the loop's binding.
    QObject::connect(button, &QAbstractButton::clicked, this, [this, text = text] {
      if (!value_.writable()) return refresh();
      write_from_control([&] { value_.set(text); }, {});
    });
  }
  watch(value_);
  refresh();
}

void RadioGroupBinder::refresh() {
  const std::string value = value_.get();
  // An exclusive group refuses to switch its last button off; a value without a button needs that.
  group_->setExclusive(false);
  for (auto& [button, text] : choices_) {
    const QSignalBlocker blocker(button);
    button->setChecked(text == value);
  }
  // Exclusive mode must come back on, or a later click would leave the previous button checked as
  // well.
  group_->setExclusive(true);
}

RadioGroupBinder* bind_radio_group(QObject* owner, std::vector<RadioGroupBinder::Choice> choices,
                                   Bindable<std::string> value) {
  return new RadioGroupBinder(owner, std::move(choices), std::move(value));
}

}  // namespace trevana
