/*
 * Opens, places and closes the floating header menu and connects its buttons to the caller's
 * actions. `header_menu_open` is the shared state: showing and closing change it, while
 * positioning and click handling do nothing when it is false. An event filter on the application
 * closes the menu on presses elsewhere, and window moves or resizes place it again. Action buttons
 * close the menu before their work starts, while theme chips leave it open.
 */
#include "ui/header/header_menu.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "net/vendor_service.h"
#include "ui/header/header_menu_panel.h"
#include "ui/theme/style_role.h"

namespace trevana {

namespace {

// A widget counts as within itself; a null widget is within nothing.
bool is_within(const QWidget* widget, const QWidget* ancestor) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (w == ancestor) return true;
  return false;
}

}  // namespace

HeaderMenu::HeaderMenu(QMainWindow* root, QWidget* shell, QPushButton* button,
                       HeaderMenuPanel* panel, Actions actions)
    : QObject(shell),
      root_(root),
      shell_(shell),
      button_(button),
      panel_(panel),
      actions_(std::move(actions)) {
  connect(button_, &QPushButton::clicked, this, &HeaderMenu::show_header_menu);
  for (auto& [name, chip] : panel_->header_theme_buttons)
    connect(chip, &QPushButton::clicked, this, [this, name = name] { set_header_theme(name); });
  // The wrapped actions look up their callback when they run, so one that is not set just closes
  // the menu.
  auto run = [this](QPushButton* b, std::function<void()> action) {
    connect(b, &QPushButton::clicked, this, [this, action] { run_header_menu_action(action); });
  };
  run(panel_->edit_custom_button, [this] {
    if (actions_.edit_custom_theme) actions_.edit_custom_theme();
  });
  auto link = [this](std::string url) {
    return [this, url] {
      if (actions_.open_url) actions_.open_url(url);
    };
  };
  run(panel_->help_button, link(help_page_url()));
  run(panel_->about_button, link(about_page_url()));
  run(panel_->donate_button, link(donate_page_url()));
  run(panel_->update_button, [this] {
    if (actions_.update_app) actions_.update_app();
  });
  run(panel_->exit_button, [this] {
    if (actions_.exit) actions_.exit();
  });

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), root_);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] { close_header_menu(); });
  // Events of `root_` pass through both filters, so handling one twice must give the same result,
  // as positioning does.
  root_->installEventFilter(this);
  // Clicks anywhere in the application, in addition to whatever else they do.
  qApp->installEventFilter(this);

  refresh_header_theme_buttons();
  refresh_header_menu_button();
}

HeaderMenu::~HeaderMenu() {
  // The application object may already be gone when the window is destroyed.
  if (qApp) qApp->removeEventFilter(this);
}

void HeaderMenu::show_header_menu() {
  if (!panel_ || !button_) return;
  // The button is a toggle: a second click closes the menu.
  if (header_menu_open) return close_header_menu();
  // Set before positioning, which returns at once while the menu counts as closed.
  header_menu_open = true;
  panel_->show();
  position_header_menu();
  refresh_header_menu_button();
}

void HeaderMenu::close_header_menu() {
  if (!header_menu_open) return;
  header_menu_open = false;
  panel_->hide();
  refresh_header_menu_button();
}

void HeaderMenu::position_header_menu() {
  if (!header_menu_open) return;
  // Pending geometry changes first: the button's place follows the layout.
  if (shell_->layout()) shell_->layout()->activate();
  // The panel's right edge lines up with the button's. For a button at (900, 14) of 40 x 30 px, x
  // is 940 and y is 14 + 30 + 8 = 52; a 260 px wide panel then starts at 680.
  const QPoint button_in_shell = button_->mapTo(shell_, QPoint(0, 0));
  const int x = button_in_shell.x() + button_->width();
  const int y = button_in_shell.y() + button_->height() + 8;
  panel_->adjustSize();
  const QSize size = panel_->sizeHint().expandedTo(panel_->minimumSize());
  panel_->setGeometry(x - size.width(), y, size.width(), size.height());
  // The panel is in no layout, so it has to be raised above the views it overlaps.
  panel_->raise();
}

bool HeaderMenu::on_global_click(QWidget* target) {
  if (!header_menu_open) return false;
  // A press on the button must not close the menu here: the click that follows would find it
  // closed and open it again.
  if (is_within(target, button_) || is_within(target, panel_)) return true;
  close_header_menu();
  return false;
}

void HeaderMenu::refresh_header_menu_button() {
  set_role(button_, header_menu_open ? "HeaderMenu.Active" : "HeaderMenu");
}

void HeaderMenu::refresh_header_theme_buttons() {
  // The current theme is asked for anew each time, so the marked chip shows what is in force and
  // not merely what was clicked.
  const std::string current = actions_.current_theme ? actions_.current_theme() : std::string();
  for (auto& [name, chip] : panel_->header_theme_buttons)
    set_role(chip, name == current ? "MenuChip.Selected" : "MenuChip");
}

// The delayed call is bound to this object and is dropped if the menu is destroyed first.
void HeaderMenu::run_header_menu_action(std::function<void()> action) {
  close_header_menu();
  // At the next turn of the event loop, so the panel is gone before a dialog or browser opens.
  QTimer::singleShot(0, this, [action = std::move(action)] { action(); });
}

void HeaderMenu::set_header_theme(const std::string& theme) {
  // Only themes that have a chip are accepted.
  if (!panel_->header_theme_buttons.count(theme)) return;
  if (actions_.apply_theme) actions_.apply_theme(theme);
  refresh_header_theme_buttons();
  // The menu is still open and a theme may change fonts, so the button's place and the panel's
  // size are worked out again.
  position_header_menu();
}

bool HeaderMenu::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The application filter also sees presses sent to objects that are not widgets; those must
      // not reach the cast below.
      if (mouse->button() != Qt::LeftButton || !watched->isWidgetType()) break;
      // A press is offered to the widget under the pointer and then to its ancestors; each copy
      // resolves to the same widget under the pointer, so the decision is the same every time.
      QWidget* top = static_cast<QWidget*>(watched)->window();
      const QPoint global = mouse->globalPosition().toPoint();
      QWidget* target = top->childAt(top->mapFromGlobal(global));
      // Where no child lies under the pointer, the window itself counts as the target. The result
      // is not used, since the press goes on to its receiver either way.
      on_global_click(target ? target : top);
      break;
    }
    case QEvent::Resize:
    case QEvent::Move:
      // The application filter sees every widget's geometry events, including those the panel gets
      // from being positioned; without this test, positioning would trigger itself.
      if (watched == root_) position_header_menu();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace trevana
