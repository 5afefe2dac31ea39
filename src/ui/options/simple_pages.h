// The small option pages: "Delay", "Naming" and "Skips". Each is a group or two of controls
// bound to settings, with nothing else to do.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QWidget>

namespace trevana {

class Settings;
struct OptionsOutputs;

class DelayPage : public QWidget {
  Q_OBJECT
 public:
  explicit DelayPage(Settings& settings, QWidget* parent = nullptr);
  QComboBox* delay_combo;
};

class NamingPage : public QWidget {
  Q_OBJECT
 public:
  explicit NamingPage(Settings& settings, QWidget* parent = nullptr);
  QLabel* warning_label_append;
};

class SkipsPage : public QWidget {
  Q_OBJECT
 public:
  // `outputs` enables the minimum saving while "Keep only if smaller" is on.
  explicit SkipsPage(Settings& settings, const OptionsOutputs& outputs, QWidget* parent = nullptr);
  explicit SkipsPage(Settings& settings, QWidget* parent = nullptr);
};

}  // namespace trevana
