// Notes on the entries of a drop-down: an entry named in the bound map is drawn in the theme's
// disabled text colour and carries its note as the tool tip (a Hardware Target that cannot run
// here, with the reason). The entry stays selectable: a note informs, it does not forbid.
#pragma once

#include <QComboBox>
#include <map>
#include <string>

#include "ui/binding/binder.h"

namespace trevana {

class ComboNotesBinder : public Binder {
 public:
  ComboNotesBinder(QComboBox* combo, Bindable<std::map<std::string, std::string>> notes);
  void refresh() override;

 private:
  QComboBox* combo_;
  Bindable<std::map<std::string, std::string>> notes_;
};

ComboNotesBinder* bind_combo_notes(QComboBox* combo,
                                   Bindable<std::map<std::string, std::string>> notes);

}  // namespace trevana
