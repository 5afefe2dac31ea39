// MyApp: the composition root of the window program. It owns the core state (AppCore), the Qt host
// adapter and the main window, and wires them in the start-up order. Behaviour lives in the
// components; this class only builds and connects them.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <memory>

#include "core/app_core.h"
#include "ui/qt_host.h"

namespace trevana {

class QueueActivityPage;

class MyApp {
 public:
  // Builds the application on the UI thread. Throws StartupError when the program cannot run.
  explicit MyApp(QMainWindow* root, AppCore::Options options = {});

  QMainWindow* root;
  QtHost host;
  std::unique_ptr<AppCore> core;
  QImage _icon_img;
  QueueActivityPage* queue_activity_page = nullptr;  // the Queue & Activity view

  void configure_initial_window_size();
  void create_widgets();

 private:
  void set_window_icon();
};

}  // namespace trevana
