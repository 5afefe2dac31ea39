// The window's theme: the theme logic of the core (which theme, its palettes and files) joined to
// the applier that restyles the widgets, plus the custom theme editor's model. The header menu's
// theme chips and "Edit Custom Theme" go through here; widgets that follow the theme register on
// the applier.
//
// UI thread only.
#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "ui/theme/theme_applier.h"
#include "views/theme_store.h"

class QMainWindow;
class QWidget;

namespace trevana {

class ActivityLog;

class WindowTheme : public QObject {
  Q_OBJECT
 public:
  // The toolkit decides what a colour text is; the store never keeps or applies anything else.
  WindowTheme(const std::filesystem::path& base_dir, ActivityLog& logs, QObject* parent);
  ~WindowTheme() override;

  // The start-up order: the saved theme's name, the custom palette from its file, then the theme
  // applied (before the widgets exist, so they are born styled).
  void start();
  // Applies a theme by name (a header chip) or the current one again.
  void apply_theme(std::optional<std::string> name = std::nullopt);
  const std::string& current_theme() const { return store_->current_theme(); }
  const ThemeRoles& roles() const { return applier_->roles(); }

  ThemeStore& store() { return *store_; }
  ThemeApplier& applier() { return *applier_; }

  // Opens "Edit Custom Theme" over `owner` (window-modal, returns at once); "Apply Theme" keeps
  // what the theme logic accepts, saves the palette and shows the custom theme.
  void open_custom_theme_editor(QWidget* owner);

 private:
  std::unique_ptr<ThemeStore> store_;
  ThemeApplier* applier_;
};

}  // namespace trevana
