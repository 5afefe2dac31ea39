// The "Cleanup" options page: deleting originals after an encode, and the suffix cleanup card with
// its "Run Cleanup" button.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "ui/options/options_outputs.h"

namespace trevana {

class Settings;

class CleanupPage : public QWidget {
  Q_OBJECT
 public:
  // `run_manual_cleanup` is the "Run Cleanup" button's action; `outputs` enables the full decode
  // while a delete option is on.
  CleanupPage(Settings& settings, std::function<void()> run_manual_cleanup,
              const OptionsOutputs& outputs = {}, QWidget* parent = nullptr);

  // While a cleanup walks its folder the button is disabled and says so.
  void set_cleanup_running(bool running);

 private:
  friend struct OptionsPageTestAccess;
  struct Widgets {
    QLabel* warning_label_cleanup = nullptr;
    QPushButton* run_cleanup_button = nullptr;
  };
  Widgets w_;
};

}  // namespace trevana
