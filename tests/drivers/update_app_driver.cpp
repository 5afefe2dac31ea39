// Trevana's window program that presses "Update App" in its header menu once the window is shown,
// as a person would. The hand-off test installs it as "Trevana" and lets a real updater ask it to
// close.
#include <QPushButton>
#include <QTimer>

#include "ui/header/header_menu_panel.h"
#include "ui/trevana_window.h"
#include "ui/window_program.h"

int main(int argc, char** argv) {
  return trevana::run_window_program(argc, argv, [](trevana::TrevanaWindow& app) {
    QTimer::singleShot(300, app.root, [&app] {
      app.header_menu_button->click();
      app.header_menu_panel->update_button->click();
    });
  });
}
