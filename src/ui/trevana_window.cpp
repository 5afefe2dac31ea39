/*
 * Builds the core, the theme and the widgets in a fixed sequence and connects them with callbacks,
 * then restores the queue and the settings before the settings handlers start. State from the core
 * reaches the option pages as bound observables, and the pages call back into the core through
 * lambdas. Two jobs outlast the call that starts them: a cleanup runs on a worker thread, and the
 * wait for a close request repeats on a timer. The callbacks hold plain pointers and references
 * into the core, so the widgets must go before it does.
 */
#include "ui/trevana_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <iostream>

#include "app/constants.h"
#include "app/runtime_layout.h"
#include "app/text_util.h"
#include "app/window_geometry.h"
#include "net/desktop_entry.h"
#include "net/update_action.h"
#include "net/update_handoff.h"
#include "ui/activity/queue_activity_page.h"
#include "ui/dialogs/ai_setup_runner.h"
#include "ui/dialogs/state_file_notices.h"
#include "ui/frame/main_shell.h"
#include "ui/frame/status_line.h"
#include "ui/header/header_bar.h"
#include "ui/header/header_menu.h"
#include "ui/header/header_menu_panel.h"
#include "ui/options/audio_page.h"
#include "ui/options/cleanup_page.h"
#include "ui/options/options_view.h"
#include "ui/options/simple_pages.h"
#include "ui/options/subtitles_page.h"
#include "ui/options/trim_page.h"
#include "ui/options/upscale_page.h"
#include "ui/options/video_page.h"
#include "ui/queue/queue_page.h"
#include "ui/queue/queue_view_proxy.h"
#include "ui/theme/window_theme.h"
#include "views/cleanup.h"
#include "views/settings_web.h"

namespace trevana {

// The order matters beyond the steps explained below: the icon and the logo are read from
// core->base_dir, so the core comes first, and follow_theme() needs both the roles produced by
// theme->start() and the queue page made by create_widgets().
TrevanaWindow::TrevanaWindow(QMainWindow* root_window, AppCore::Options options)
    : root(root_window) {
  root->setWindowTitle(to_qstring(APP_NAME));
  configure_initial_window_size();
  core = std::make_unique<AppCore>(host, std::move(options));
  // Menus and window matching; nothing elsewhere, nor when the package installed the entry.
  integrate_with_desktop(core->installation, core->logs);
  // The theme comes before the widgets, so that each is born in its colours.
  theme = new WindowTheme(core->data_dir, core->logs, root);
  theme->applier().set_main_window(root);
  theme->start();
  set_window_icon();
  create_widgets();
  follow_theme();
  host.attach_queue(&core->ui);
  QueuePage* queue_page = queue_activity_page->queue_page;
  state_file_notices = new StateFileNotices(
      *core->state_file, root,
      [queue_page](bool enabled) { queue_page->set_queue_changes_enabled(enabled); }, queue_page);
  // The restore fills the list view and the history, so it needs the window.
  core->restore_queue();
  // The Options pages as they were left, before any handler could take them for edits.
  core->remember_settings();
  // After the restore, so that restoring Default Output and the concurrency limit triggers no
  // handler: the settings web's handlers, its start-up sequence and the encoder check (on a
  // thread of its own).
  core->start_settings(true);
}

// Members are destroyed only after this body has run, so the core is still alive for the worker's
// last log lines and for the widgets' unsubscribing. takeCentralWidget() passes ownership to the
// caller, so the main window will not delete the same widget again; without a central widget it
// returns null and the delete does nothing.
TrevanaWindow::~TrevanaWindow() {
  // A cleanup walk logs into the core: it ends first.
  if (cleanup_worker_.joinable()) cleanup_worker_.join();
  // Widgets hold subscriptions to settings of the core: they go first.
  delete root->takeCentralWidget();
}

// Without a primary screen the default QSize stays at -1 by -1, and those values are what
// initial_window_geometry() receives.
void TrevanaWindow::configure_initial_window_size() {
  QSize screen_size;
  if (QScreen* screen = QGuiApplication::primaryScreen()) screen_size = screen->size();
  const WindowGeometry g = initial_window_geometry(screen_size.width(), screen_size.height());
  root->setGeometry(g.x, g.y, g.width, g.height);
  root->setMinimumSize(g.min_width, g.min_height);
}

// An icon that is missing or cannot be loaded is reported on standard output only; start-up goes
// on without it.
void TrevanaWindow::set_window_icon() {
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
  if (!icon_image.load(png)) {
    std::cout << "Could not set non-Windows icon: cannot read " << png.toStdString() << std::endl;
    return;
  }
  const QIcon icon(QPixmap::fromImage(icon_image));
  root->setWindowIcon(icon);
  QApplication::setWindowIcon(icon);  // default for every later window
}

// On failure header_logo_image stays null, and the header bar is built with it all the same. A
// missing file is passed over silently, while one that cannot be decoded leaves a debug line.
void TrevanaWindow::load_header_logo() {
  const QString png = to_qstring(path_to_utf8(core->base_dir / "icon.png"));
  if (!QFile::exists(png)) return;
  // The reader is used because it can give the reason for a failed decode.
  QImageReader reader(png);
  const QImage image = reader.read();
  if (image.isNull()) {
    core->debug("⚠️ Failed to load header logo: " + reader.errorString().toStdString());
    return;
  }
  header_logo_image = reduce_header_logo(image);
}

// The lambdas capture `web` by reference, which refers to the SettingsWeb object in the core and
// not to this local name, so they stay valid after the return for as long as the core keeps that
// object.
OptionsOutputs TrevanaWindow::options_outputs() {
  SettingsWeb& web = *core->settings_web;
  OptionsOutputs outputs;
  outputs.quality_slider_enabled = bind_observable(web.crf_slider_enabled);
  outputs.rate_entries_enabled = bind_observable(web.rate_entries_enabled);
  outputs.audio_details_enabled = bind_observable(web.audio_details_enabled);
  outputs.normalize_audio_enabled = bind_observable(web.normalize_audio_enabled);
  outputs.remove_audio_enabled = bind_observable(web.remove_audio_enabled);
  outputs.full_decode_enabled = bind_observable(web.full_decode_enabled);
  outputs.min_saving_enabled = bind_observable(web.min_saving_enabled);
  outputs.quality_label_text = bind_observable(web.quality_label);
  outputs.video_rate_hint = bind_observable(web.video_rate_hint);
  outputs.smart_preset_hint = bind_observable(web.smart_preset_hint);
  outputs.audio_policy_hint = bind_observable(web.audio_policy_hint);
  outputs.unavailable_targets = bind_observable(web.unavailable_targets);
  outputs.hardware_hint = bind_observable(web.hardware_hint);
  outputs.speed_choices = bind_observable(web.speed_choices);
  // The entries follow the order of OPTION_TABS, the same order the index given to `bring` counts
  // in.
  for (OptionTab tab : OPTION_TABS)
    outputs.tab_enabled.push_back(bind_observable(web.tab_enabled(tab)));
  // Turns the tab value into its position, so the third entry of OPTION_TABS calls bring(2); a
  // value not in the list calls nothing. The caller gets a function that ends the subscription and
  // must run it while the settings web still exists.
  outputs.subscribe_tab_to_front = [&web](std::function<void(int)> bring) -> std::function<void()> {
    const int token = web.tab_to_front.subscribe([bring](const OptionTab& tab) {
      for (size_t i = 0; i < OPTION_TABS.size(); ++i)
        if (OPTION_TABS[i] == tab) bring(static_cast<int>(i));
    });
    return [&web, token] { web.tab_to_front.unsubscribe(token); };
  };
  outputs.on_encoder_change = [&web] { web.on_encoder_change(); };
  outputs.update_quality_label = [&web] { web.update_quality_label(); };
  outputs.on_auto_crf_toggle = [&web] { web.on_auto_crf_toggle(); };
  outputs.update_smart_preset_hint = [&web] { web.update_smart_preset_hint(); };
  outputs.on_sdr_to_hdr10_change = [&web] { web.on_sdr_to_hdr10_change(); };
  return outputs;
}

// The shell comes first because the header menu, the AI setup runner and the views are all
// attached to it. The option pages are built next, then the queue page, and only then the
// callbacks that use them.
void TrevanaWindow::create_widgets() {
  load_header_logo();
  header_bar = new HeaderBar(header_logo_image, to_qstring(APP_NAME));
  main_shell = new MainShell(header_bar, root);
  main_view_tabs = main_shell->main_view_tabs;
  header_menu_button = header_bar->header_menu_button;
  root->setCentralWidget(main_shell);
  build_header_menu();
  ai_setup = new AiSetupRunner(main_shell, *core, host);

  Settings& settings = core->settings;
  const OptionsOutputs outputs = options_outputs();
  TrimPage::Tools trim_tools;
  // A raw pointer is enough: the core owns the prober and outlives the page that calls it.
  MediaProber* prober = core->prober.get();
  trim_tools.probe_duration = [prober](const std::filesystem::path& file) {
    return prober->get_video_duration(file);
  };
  trim_tools.ffplay_path = get_ffplay_path(core->base_dir);
  // The upscale and cleanup buttons look up ai_setup and this window when pressed, not while the
  // pages are being built.
  OptionsView::Pages pages{
      new VideoPage(settings, outputs),
      new UpscalePage(settings, [this] { ai_setup->download_ai_engine(); }),
      new AudioPage(settings, outputs),
      new SubtitlesPage(settings),
      new TrimPage(settings, std::move(trim_tools)),
      new DelayPage(settings),
      new NamingPage(settings),
      new SkipsPage(settings, outputs),
      new CleanupPage(
          settings, [this] { run_manual_cleanup(); }, outputs),
  };
  options_view = new OptionsView(pages, outputs);
  main_shell->add_view(options_view, "Options");
  // The Queue & Activity view.
  queue_activity_page = new QueueActivityPage(*core);
  queue_view = queue_activity_page;
  main_shell->add_view(queue_view, "Queue & Activity");
  // The presets are evaluated against the first selected queue row, else the first item.
  QueuePage* queue_page = queue_activity_page->queue_page;
  // The selection is asked for anew at each call, so the preview source sees the rows selected at
  // that moment.
  core->preview_source->use_queue([queue_page] { return queue_page->selected_ids(); });
  host.set_dialog_owner(root);
  host.attach_activity_page(queue_activity_page);
  // Feedback appears on the status line of the view in front, where the person is looking.
  host.set_feedback_view([this](const QString& line) {
    // isAncestorOf() is false for the widget itself, so this test counts on the tab holding the
    // options view inside a container. With no current tab the message goes to the queue view's
    // line.
    StatusLine* line_view = main_view_tabs->currentWidget() &&
                                    main_view_tabs->currentWidget()->isAncestorOf(options_view)
                                ? options_view->status_line
                                : queue_activity_page->status_line;
    line_view->show_message(line);
  });
  core->runner->refresh_queue_action_buttons();
}

// Needs the shell, the menu button and a finished core, whose version texts go into the panel. The
// theme actions reach the theme through this window at the time of the click.
void TrevanaWindow::build_header_menu() {
  header_menu_panel =
      new HeaderMenuPanel(to_qstring(core->VERSION), to_qstring(core->latest_version), main_shell);
  HeaderMenu::Actions actions;
  actions.current_theme = [this] { return theme->current_theme(); };
  actions.apply_theme = [this](const std::string& name) { theme->apply_theme(name); };
  actions.edit_custom_theme = [this] { theme->open_custom_theme_editor(root); };
  actions.open_url = [this](const std::string& url) {
    // The browser may take seconds to show up, or never (no browser set up): say what happens.
    if (QDesktopServices::openUrl(QUrl(to_qstring(url))))
      core->logs.feedback("🌐 Opening " + url + " in your web browser.");
    else
      core->logs.feedback("❌ Could not open a web browser. The page is at " + url);
  };
  // The update action is chosen once, while building.
  actions.update_app = [this, offline = core->offline] { update_app(offline); };
  // Ends the event loop; run_window_program() then closes the queue's interface and shuts the core
  // down before it returns.
  actions.exit = [] { QCoreApplication::quit(); };
  header_menu =
      new HeaderMenu(root, main_shell, header_menu_button, header_menu_panel, std::move(actions));
}

// Runs on the UI thread up to the start of the worker, so cleanup_worker_ is touched by one thread
// only. When prepare_manual_cleanup() gives no request, nothing has been started and the running
// flag is still false.
void TrevanaWindow::run_manual_cleanup() {
  if (cleanup_running_) {
    core->logs.feedback("⏳ A cleanup is already running; wait for \"Manual cleanup complete\".");
    return;
  }
  std::optional<CleanupRequest> request = prepare_manual_cleanup(core->settings, host, core->logs);
  if (!request) return;
  // Assigning to a std::thread that is still joinable terminates the program, so the finished one
  // is joined first. The flag is cleared as the worker's last act, so this join hardly waits.
  if (cleanup_worker_.joinable()) cleanup_worker_.join();  // the previous walk has ended
  // Set before the thread starts: a very short cleanup could otherwise clear the flag first, and a
  // late true would then block every later run.
  cleanup_running_ = true;
  // The request is moved into the thread, which therefore does not depend on this function's
  // locals.
  cleanup_worker_ = std::thread([this, request = std::move(*request)] {
    run_cleanup(request, core->logs);
    cleanup_running_ = false;
  });
}

// The listener holds the queue page as a plain pointer and turns the role texts into QColor values
// at each theme change.
void TrevanaWindow::follow_theme() {
  QueuePage* queue_page = queue_activity_page->queue_page;
  const auto follow = [queue_page](const ThemeRoles& roles) {
    const auto colour = [](const std::string& text) { return QColor(to_qstring(text)); };
    queue_page->apply_row_colours(QueueRowColours{
        colour(roles.panel), colour(roles.alternate_row), colour(roles.raised_surface),
        colour(roles.foreground), failed_row_colour(colour(roles.danger), colour(roles.panel))});
    queue_page->set_icon_colour(colour(roles.foreground));
  };
  theme->applier().add_listener(follow);
  // The first theme was applied before this listener was added, so it is called once by hand to
  // colour the rows and icons.
  follow(theme->roles());
}

// offline_at_build is the state captured when the menu was built, not the state at the click. Both
// notices return at once; only start_updater goes on past the switch.
void TrevanaWindow::update_app(bool offline_at_build) {
  switch (choose_update_action(core->installation, offline_at_build)) {
    case UpdateAction::package_manager_notice:
      QMessageBox::information(root, to_qstring(PACKAGE_MANAGER_UPDATE_TITLE),
                               to_qstring(PACKAGE_MANAGER_UPDATE_NOTICE));
      return;
    case UpdateAction::offline_notice:
      QMessageBox::information(root, "Offline",
                               "Server is currently unavailable (502/503/504). Update is disabled "
                               "in offline mode.");
      return;
    case UpdateAction::start_updater:
      break;
  }
  // No path means there is no close request to watch for, so the window simply stays open.
  const std::optional<std::filesystem::path> request = run_updater(core->base_dir, host);
  if (!request) return;
  // The watcher is shared because each timer callback passes it on to the next one; it is freed
  // when the last callback holding it is gone. It works on the core's state file, flags and
  // progress, so it must not outlive the core.
  schedule_close_watch(
      std::make_shared<CloseRequestWatcher>(
          *request, CloseRequestWatcher::Program{*core->state_file, core->flags, *core->progress}),
      CloseRequestWatcher::POLL_INTERVAL);
}

// Each call arms a single shot, and the callback arms the next, so at most one timer is pending
// per watcher and the event loop stays free in between. With root as the context object, the
// callback runs on the window's thread.
void TrevanaWindow::schedule_close_watch(std::shared_ptr<CloseRequestWatcher> watcher,
                                         std::chrono::milliseconds delay) {
  QTimer::singleShot(delay, root, [this, watcher] {
    const CloseRequestWatcher::Step step = watcher->tick();
    // The watcher picks the next wait itself; POLL_INTERVAL is only the first one.
    if (!step.close_now) {
      schedule_close_watch(watcher, step.delay);
      return;
    }
    // quit() is called as well, so that the end of the event loop does not depend on the window
    // being the last one open.
    root->close();
    QCoreApplication::quit();
  });
}

}  // namespace trevana
