// A read-only drop-down bound to a text value. Its entries are fixed or follow a bound list (the
// encoder speed list). A value that is not among the entries is shown as the drop-down's text with
// no entry selected (the AI model's engine identifier right after start).
#pragma once

#include <QComboBox>
#include <optional>
#include <string>
#include <vector>

#include "ui/binding/binder.h"

namespace trevana {

class ComboBinder : public Binder {
 public:
  // `on_pick` runs after the user picked an entry and the value was written.
  ComboBinder(QComboBox* combo, Bindable<std::string> value,
              Bindable<std::vector<std::string>> items, std::function<void()> on_pick = {});
  void refresh() override;

 private:
  QComboBox* combo_;
  Bindable<std::string> value_;
  Bindable<std::vector<std::string>> items_;
  std::vector<std::string> shown_items_;
  std::function<void()> on_pick_;
};

ComboBinder* bind_combo(QComboBox* combo, Bindable<std::string> value,
                        std::vector<std::string> items, std::function<void()> on_pick = {});
ComboBinder* bind_combo(QComboBox* combo, Bindable<std::string> value,
                        Bindable<std::vector<std::string>> items,
                        std::function<void()> on_pick = {});

}  // namespace trevana
