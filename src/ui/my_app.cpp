/*
 * Brings the main window up in a fixed order: size, core, icon, widgets, queue, restored state,
 * then settings handlers. The core is built with a reference to the host, and the host later
 * receives the core's queue, the dialog owner and the activity page. The icon is looked up in the
 * core's base directory, so the core must exist before it. A missing or unreadable icon is only
 * reported on standard output, and start-up goes on.
 */
#include "ui/my_app.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <iostream>

#include "app/constants.h"
#include "app/runtime_layout.h"
#include "app/text_util.h"
#include "app/window_geometry.h"
#include "ui/activity/queue_activity_page.h"

namespace trevana {

MyApp::MyApp(QMainWindow* root_window, AppCore::Options options) : root(root_window) {
  root->setWindowTitle(to_qstring(APP_NAME));
  configure_initial_window_size();
  core = std::make_unique<AppCore>(host, std::move(options));
  set_window_icon();
  create_widgets();
  host.attach_queue(&core->ui);
  // The restore fills the list view and the history, so it needs the window.
  core->restore_queue();
  // After the restore, so that restoring the concurrency limit triggers no handler.
  core->runner->attach_settings_handlers();
}

void MyApp::configure_initial_window_size() {
  // Stays at Qt's invalid size, -1 by -1, when there is no primary screen, and that is what
  // initial_window_geometry then receives.
  QSize screen_size;
  if (QScreen* screen = QGuiApplication::primaryScreen()) screen_size = screen->size();
  const WindowGeometry g = initial_window_geometry(screen_size.width(), screen_size.height());
  root->setGeometry(g.x, g.y, g.width, g.height);
  root->setMinimumSize(g.min_width, g.min_height);
}

void MyApp::set_window_icon() {
  if (IS_WINDOWS) {
    const QString ico = to_qstring(path_to_utf8(core->base_dir / "icon.ico"));
    QIcon icon(ico);
    if (icon.isNull()) {
      std::cout << "Could not set Windows icon: cannot load " << ico.toStdString() << std::endl;
      return;
    }
    root->setWindowIcon(icon);
    return;
  }
  const QString png = to_qstring(path_to_utf8(core->base_dir / "icon.png"));
  if (!QFile::exists(png)) {
    std::cout << "icon.png not found for non-Windows icon." << std::endl;
    return;
  }
  if (!_icon_img.load(png)) {
    std::cout << "Could not set non-Windows icon: cannot read " << png.toStdString() << std::endl;
    return;
  }
  const QIcon icon(QPixmap::fromImage(_icon_img));
  root->setWindowIcon(icon);
  QApplication::setWindowIcon(icon);  // default for every later window
}

void MyApp::create_widgets() {
  auto* shell = new QWidget(root);
  shell->setObjectName("main_shell");
  auto* layout = new QVBoxLayout(shell);
  // The main window takes ownership of the shell, and the page inside it goes with it.
  root->setCentralWidget(shell);
  queue_activity_page = new QueueActivityPage(*core, shell);
  layout->addWidget(queue_activity_page);
  host.set_dialog_owner(root);
  host.attach_activity_page(queue_activity_page);
  // Comes after the page is attached to the host, so the buttons exist by the time they are
  // refreshed.
  core->runner->_refresh_queue_action_buttons();
}

}  // namespace trevana
