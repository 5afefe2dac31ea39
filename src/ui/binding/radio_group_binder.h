// A group of radio buttons bound to one text value: each button stands for one value, and the
// button of the held value is the one switched on (none when the value has no button).
#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <string>
#include <utility>
#include <vector>

#include "ui/binding/binder.h"

namespace trevana {

class RadioGroupBinder : public Binder {
 public:
  using Choice = std::pair<QAbstractButton*, std::string>;
  // The binder is a child of `owner` (typically the page holding the buttons).
  RadioGroupBinder(QObject* owner, std::vector<Choice> choices, Bindable<std::string> value);
  void refresh() override;

 private:
  QButtonGroup* group_;
  std::vector<Choice> choices_;
  Bindable<std::string> value_;
};

RadioGroupBinder* bind_radio_group(QObject* owner, std::vector<RadioGroupBinder::Choice> choices,
                                   Bindable<std::string> value);

}  // namespace trevana
