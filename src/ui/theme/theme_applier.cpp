/*
 * Takes a theme's roles from theme_logic_ and pushes them out: application font, style sheet and
 * palette first, then the main window, the listeners and the signal.
 */
#include "ui/theme/theme_applier.h"

#include <QApplication>
#include <QMainWindow>
#include <QPalette>

#include "ui/theme/style_sheet.h"

namespace trevana {

ThemeApplier::ThemeApplier(ThemeLogic theme_logic, QObject* parent)
    : QObject(parent), theme_logic_(std::move(theme_logic)) {
  install_font_substitutes();
}

void ThemeApplier::add_listener(std::function<void(const ThemeRoles&)> listener) {
  listeners_.push_back(std::move(listener));
}

void ThemeApplier::apply_theme(std::optional<std::string> name) {
  restyle(theme_logic_(std::move(name)));
}

void ThemeApplier::restyle(const ThemeRoles& roles) {
  // Stored before anything is notified, so roles() and style_sheet() already describe the new
  // theme inside a listener.
  roles_ = roles;
  style_sheet_ = make_style_sheet(roles_, arrows_);
  QApplication::setFont(QFont(THEME_FONT_FAMILY, 10));
  qApp->setStyleSheet(style_sheet_);
  // Windows opened later (dialogs) take the background through the palette as well.
  QPalette palette = QApplication::palette();
  const QColor background(QString::fromStdString(roles_.background));
  const QColor foreground(QString::fromStdString(roles_.foreground));
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, foreground);
  palette.setColor(QPalette::Mid, QColor(QString::fromStdString(roles_.border)));
  QApplication::setPalette(palette);
  // A window set later gets its palette at the next restyle, since set_main_window only stores the
  // pointer.
  if (main_window_) {
    main_window_->setAutoFillBackground(true);
    main_window_->setPalette(palette);
  }
  // Listeners run in the order they were added, and are not called on registration.
  for (const auto& listener : listeners_) listener(roles_);
  emit theme_applied();
}

}  // namespace trevana
