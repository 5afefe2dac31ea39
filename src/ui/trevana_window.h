// TrevanaWindow: the composition root of the window program. It owns the core state (AppCore), the
// Qt host adapter and the main window's parts, and wires them in the start-up order. Behaviour
// lives in the components and pages; this class only builds and connects them.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/app_core.h"
#include "ui/options/options_outputs.h"
#include "ui/qt_host.h"
#include "views/close_request_watcher.h"

namespace trevana {

class MainShell;
class QueueActivityPage;
class HeaderBar;
class OptionsView;
class HeaderMenu;
class HeaderMenuPanel;
class AiSetupRunner;
class WindowTheme;
class StateFileNotices;

class TrevanaWindow {
 public:
  // Builds the application on the UI thread. Throws StartupError when the program cannot run.
  explicit TrevanaWindow(QMainWindow* root, AppCore::Options options = {});
  // Takes the window's content down before the core it is bound to.
  ~TrevanaWindow();
  TrevanaWindow(const TrevanaWindow&) = delete;
  TrevanaWindow& operator=(const TrevanaWindow&) = delete;

  QMainWindow* root;
  QtHost host;
  std::unique_ptr<AppCore> core;
  WindowTheme* theme = nullptr;  // the theme logic and its applier (before the widgets)
  QImage icon_image;
  QImage header_logo_image;

  // The window's parts (owned by the window).
  MainShell* main_shell = nullptr;
  HeaderBar* header_bar = nullptr;
  QPushButton* header_menu_button = nullptr;
  HeaderMenuPanel* header_menu_panel = nullptr;
  HeaderMenu* header_menu = nullptr;
  QTabWidget* main_view_tabs = nullptr;
  OptionsView* options_view = nullptr;
  QWidget* queue_view = nullptr;
  AiSetupRunner* ai_setup = nullptr;                 // the "AI Setup" button's download
  QueueActivityPage* queue_activity_page = nullptr;  // the same view, typed
  StateFileNotices* state_file_notices = nullptr;    // failed saves, a queue held elsewhere

  void configure_initial_window_size();
  void create_widgets();

 private:
  void set_window_icon();
  void load_header_logo();
  OptionsOutputs options_outputs();
  void build_header_menu();
  // "Run Cleanup": the folder is chosen here, the walk runs on a worker (one at a time) so that a
  // large tree never freezes the window; its lines reach the Status Log through the drain.
  void run_manual_cleanup();
  // The queue rows and the queue toolbar icons follow every theme applied.
  void follow_theme();
  // The header menu's "Update App": the offline notice, or the updater and its close-request
  // watcher.
  void update_app(bool offline_at_build);
  // Runs the watcher after `delay` on the event loop, again and again as it asks; ends with the
  // window (a timer of a destroyed window never fires).
  std::thread cleanup_worker_;
  std::atomic<bool> cleanup_running_{false};
  void schedule_close_watch(std::shared_ptr<CloseRequestWatcher> watcher,
                            std::chrono::milliseconds delay);
};

}  // namespace trevana
