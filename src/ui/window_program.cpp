#include "ui/window_program.h"

#include <QApplication>
#include <QMainWindow>
#include <iostream>
#include <string>
#include <string_view>

#include "app/constants.h"
#include "core/app_core.h"
#include "net/usage_ping.h"
#include "ui/qt_host.h"
#include "ui/trevana_window.h"

namespace trevana {

int run_window_program(int argc, char** argv, const std::function<void(TrevanaWindow&)>& shown) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(to_qstring(APP_NAME));
  QApplication::setApplicationVersion(to_qstring(APP_VERSION));
  // Wayland matches the window to its menu entry by this name: the entry's file name without
  // ".desktop" ("trevana"), not the X11 window class.
  if (IS_LINUX) {
    std::string_view entry = LINUX_DESKTOP_ENTRY;
    entry.remove_suffix(std::string_view(".desktop").size());
    QGuiApplication::setDesktopFileName(to_qstring(std::string(entry)));
  }

  // The first usage ping runs on its own thread before the window exists; nobody waits for it.
  start_background_usage_ping(APP_NAME, APP_VERSION);

  QMainWindow root;
  std::unique_ptr<TrevanaWindow> trevana_window;
  try {
    AppCore::Options options;
    options.contact_vendor = true;  // version check and foreground ping during construction
    trevana_window = std::make_unique<TrevanaWindow>(&root, std::move(options));
  } catch (const StartupError& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  root.show();
  if (shown) shown(*trevana_window);
  const int status = QApplication::exec();
  // Running encodes end with the window, and their hidden partial files go with them.
  trevana_window->core->ui.close();
  trevana_window->core->shutdown();
  return status;
}

}  // namespace trevana
