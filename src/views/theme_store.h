// The current theme, the three palettes and the two theme files of the installation folder:
// "video_encoder_theme.cfg" (the current theme's name, plain text, no line end) and
// "custom_theme.json" (the whole "Custom Theme" palette, one line).
//
// The window applies the roles to its widgets; this component decides everything else: which theme
// starts, what the custom palette holds, what goes into the files, what the editor shows and what
// its "Apply Theme" keeps.
//
// Bad input never stops the program and never reaches a widget: an unreadable or unknown theme
// name falls back to "Dark Theme"; a damaged custom_theme.json leaves the palette as it was; a
// colour text that the colour check refuses (from the file or from the editor) is not stored, and
// the key keeps its previous value. Failures become debug lines; nothing throws.
//
// Threads: UI thread only (it holds what the widgets are styled from).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "views/themes.h"

namespace trevana {

class ActivityLog;

inline constexpr std::string_view THEME_CONFIG_FILE_NAME = "video_encoder_theme.cfg";
inline constexpr std::string_view CUSTOM_THEME_FILE_NAME = "custom_theme.json";

class ThemeStore {
 public:
  // `base_dir` is the installation folder that holds both files.
  ThemeStore(std::filesystem::path base_dir, ActivityLog& logs,
             ColourTextCheck colour_check = is_plain_colour_text);

  // The toolkit's colour test (the window sets QColor's before loading anything).
  void set_colour_check(ColourTextCheck check) { colour_check_ = std::move(check); }
  bool is_colour(std::string_view text) const { return colour_check_ && colour_check_(text); }

  // The start-up order: current = load_saved_theme(); load_custom_theme(); apply_theme(current).
  void start();

  // The theme to start with: the trimmed text of video_encoder_theme.cfg when it names a theme,
  // otherwise "Dark Theme" (a read error also logs "Failed to load theme config: {error}").
  std::string load_saved_theme();
  // Lays custom_theme.json (when it exists and holds an object) over the custom base: the palette
  // becomes the base with the file's entries over it, unknown keys kept; entries that are not
  // colour texts are left out (one debug line each). Logs "✅ Loaded custom theme from {path}" or
  // "❌ Failed to load custom theme: {error}" (then the palette stays as it was). A file holding
  // anything but an object is ignored silently.
  void load_custom_theme();
  // Writes the custom palette to custom_theme.json; logs "✅ Saved custom theme to {path}" or
  // "❌ Failed to save custom theme: {error}". True when written.
  bool save_custom_theme();

  // The theme logic of applying: a given name becomes the current theme; the roles come from a
  // copy of its palette ("Light Theme"'s for an unknown name); for "Custom Theme" the file is read
  // again (for the next apply: the copy is already taken); the current name is written to
  // video_encoder_theme.cfg ("Failed to save theme config: {error}" on failure). Returns the roles
  // the window restyles everything with.
  const ThemeRoles& apply_theme(std::optional<std::string> name = std::nullopt);

  const std::string& current_theme() const { return current_theme_; }
  const ThemeRoles& roles() const { return roles_; }
  // The live palette of a theme ("Light Theme"'s for an unknown name).
  const ThemePalette& palette(std::string_view name) const;
  const ThemePalette& custom_palette() const { return custom_; }

  // The custom theme editor. `begin_custom_theme_edit` fills every editor key missing from the
  // custom palette (from the palette of the theme shown now, else "Dark Theme", else "#ffffff";
  // the filling stays even when the editor is cancelled) and returns each editor key with its
  // colour text, section by section.
  std::vector<std::pair<std::string, std::string>> begin_custom_theme_edit();
  // "Apply Theme": each key takes its entry's text, trimmed; an empty entry keeps the previous
  // value, and so does a text the colour check refuses (returned, key by key, so the editor can
  // say so). Then the palette is saved and "Custom Theme" applied.
  struct EditOutcome {
    std::vector<std::string> refused_keys;
    bool saved = false;
  };
  EditOutcome apply_custom_theme_edit(const std::map<std::string, std::string>& entries);

  std::filesystem::path config_path() const { return base_dir_ / THEME_CONFIG_FILE_NAME; }
  std::filesystem::path custom_theme_path() const { return base_dir_ / CUSTOM_THEME_FILE_NAME; }

 private:
  void write_config();

  std::filesystem::path base_dir_;
  ActivityLog& logs_;
  ColourTextCheck colour_check_;
  ThemePalette dark_ = dark_theme_palette();
  ThemePalette light_ = light_theme_palette();
  ThemePalette custom_ = custom_theme_base_palette();
  std::string current_theme_ = std::string(DARK_THEME);
  ThemeRoles roles_ = derive_theme_roles(dark_theme_palette());
};

}  // namespace trevana
