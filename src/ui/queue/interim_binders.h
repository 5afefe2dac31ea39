// Two-way bindings of the queue page's controls to their settings: the control shows what the
// setting holds and writes every user change back; a change of the setting from anywhere updates
// the control without echo. To be replaced by the shared binders of src/ui/binding/ once they land.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <stdexcept>

#include "engine/settings.h"

namespace trevana::interim {

inline QString setting_qtext(const Setting& s) { return QString::fromStdString(s.text()); }

template <class Widget, class Show>
void watch_setting(Widget* widget, Setting& setting, Show show) {
  show();
  const int token = setting.subscribe([widget, show](Setting&) {
    const QSignalBlocker block(widget);
    show();
  });
  QObject::connect(widget, &QObject::destroyed, [&setting, token] { setting.unsubscribe(token); });
}

inline void bind_line_edit(QLineEdit* edit, Setting& setting) {
  watch_setting(edit, setting, [edit, &setting] {
    if (edit->text() != setting_qtext(setting)) edit->setText(setting_qtext(setting));
  });
  QObject::connect(edit, &QLineEdit::textEdited, edit,
                   [&setting](const QString& text) { setting.set(text.toStdString()); });
}

inline void bind_spin_box(QSpinBox* spin, Setting& setting) {
  watch_setting(spin, setting, [spin, &setting] { spin->setValue(int(setting.integer())); });
  QObject::connect(spin, &QSpinBox::valueChanged, spin, [spin, &setting](int value) {
    setting.set(static_cast<long long>(value));
    const QSignalBlocker block(spin);
    spin->setValue(int(setting.integer()));  // a handler may have corrected it
  });
}

inline void bind_combo(QComboBox* combo, Setting& setting) {
  watch_setting(combo, setting,
                [combo, &setting] { combo->setCurrentText(setting_qtext(setting)); });
  QObject::connect(combo, &QComboBox::currentTextChanged, combo,
                   [combo, &setting](const QString& t) {
                     try {
                       setting.set(t.toStdString());
                     } catch (const std::invalid_argument&) {
                       const QSignalBlocker block(combo);
                       combo->setCurrentText(setting_qtext(setting));
                     }
                   });
}

}  // namespace trevana::interim
