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

 private:
  friend struct OptionsPageTestAccess;
  struct Widgets {
    QComboBox* delay_combo = nullptr;
  };
  Widgets w_;
};

class NamingPage : public QWidget {
  Q_OBJECT
 public:
  explicit NamingPage(Settings& settings, QWidget* parent = nullptr);

 private:
  friend struct OptionsPageTestAccess;
  struct Widgets {
    QLabel* warning_label_append = nullptr;
  };
  Widgets w_;
};

class SkipsPage : public QWidget {
  Q_OBJECT
 public:
  // `outputs` enables the minimum saving while "Keep only if smaller" is on.
  explicit SkipsPage(Settings& settings, const OptionsOutputs& outputs, QWidget* parent = nullptr);
  explicit SkipsPage(Settings& settings, QWidget* parent = nullptr);
};

}  // namespace trevana
