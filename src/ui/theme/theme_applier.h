// Applying a theme to the window: the generated style sheet for every widget kind and style role,
// the main window's background, the header menu's chips and button, and whatever else registered
// to follow the theme (the queue rows' colours, windows opened later).
//
// The theme logic (which theme, its palette, its files, its colour roles) is not decided here: the
// `theme_logic` function applies a theme name (or re-applies the current one) and returns the roles
// to style with. UI thread only.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/theme/arrow_images.h"
#include "views/themes.h"

class QMainWindow;

namespace trevana {

class ThemeApplier : public QObject {
  Q_OBJECT
 public:
  using ThemeLogic = std::function<ThemeRoles(std::optional<std::string> name)>;

  explicit ThemeApplier(ThemeLogic theme_logic, QObject* parent = nullptr);

  // Applies the named theme, or the current one again.
  void apply_theme(std::optional<std::string> name = std::nullopt);
  // Restyles everything with roles the theme logic has already chosen.
  void restyle(const ThemeRoles& roles);

  const ThemeRoles& roles() const { return roles_; }
  const QString& style_sheet() const { return style_sheet_; }

  // The main window whose background takes the theme (absent before it exists).
  void set_main_window(QMainWindow* window) { main_window_ = window; }
  // Called after every application, with the roles (the header menu, the queue rows).
  void add_listener(std::function<void(const ThemeRoles&)> listener);

 signals:
  void theme_applied();

 private:
  ThemeLogic theme_logic_;
  ThemeRoles roles_;
  QString style_sheet_;
  ArrowImages arrows_;
  QMainWindow* main_window_ = nullptr;
  std::vector<std::function<void(const ThemeRoles&)>> listeners_;
};

}  // namespace trevana
