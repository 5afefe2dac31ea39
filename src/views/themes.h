// Theme palettes and the colour roles derived from them.
//
// A palette maps palette keys ("bg", "fg", "accent", ...) to colour texts. The three built-in
// palettes are "Dark Theme", "Light Theme" and the base of the user-editable "Custom Theme"; only
// the first nine keys of the table must be present, the others are derived (derive_theme_roles).
// A palette keeps its keys in insertion order, which is also the order custom_theme.json is
// written in.
//
// Colour texts are kept as typed. Whether a text is a colour is the toolkit's call: the window
// supplies that check (QColor); without a toolkit, is_plain_colour_text stands in ("#" and six hex
// digits, or a colour name). A text that fails the check is never stored or applied.
//
// Nothing here touches a widget or a file (theme_store.h keeps the current theme and its files).
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trevana {

inline constexpr std::string_view DARK_THEME = "Dark Theme";
inline constexpr std::string_view LIGHT_THEME = "Light Theme";
inline constexpr std::string_view CUSTOM_THEME = "Custom Theme";
inline constexpr std::array<std::string_view, 3> THEME_NAMES = {DARK_THEME, LIGHT_THEME,
                                                                CUSTOM_THEME};
bool is_theme_name(std::string_view name);

class ThemePalette {
 public:
  using Entry = std::pair<std::string, std::string>;

  ThemePalette() = default;
  ThemePalette(std::initializer_list<Entry> entries);

  // The colour text of `key`, or null.
  const std::string* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Sets a key: an existing key keeps its place, a new one goes to the end.
  void set(std::string_view key, std::string value);
  const std::vector<Entry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }

  bool operator==(const ThemePalette&) const = default;

 private:
  std::vector<Entry> entries_;
};

// The 22 palette keys with the custom theme editor's label of each, in the order of the palette
// table ("bg" ... "danger").
struct ThemeKey {
  std::string_view key;
  std::string_view label;
};
extern const std::array<ThemeKey, 22> THEME_PALETTE_KEYS;
// The editor's label of a key ("" for a key not in the table).
std::string_view theme_key_label(std::string_view key);

// The custom theme editor's four framed sections, each with its keys in order.
struct ThemeEditorSection {
  std::string_view title;
  std::vector<std::string_view> keys;
};
const std::vector<ThemeEditorSection>& custom_theme_editor_sections();

// The built-in palettes. The custom base holds only the nine required keys and "info_text".
ThemePalette dark_theme_palette();
ThemePalette light_theme_palette();
ThemePalette custom_theme_base_palette();
// The built-in palette of a theme name; "Light Theme" for a name that is not a theme.
ThemePalette built_in_theme_palette(std::string_view name);

// The colour roles every widget is styled from, computed from a palette (the first available
// source wins; see derive_theme_roles). The queue rows use `panel` ("evenrow"), `alternate_row`
// ("oddrow") and `raised_surface` ("retry"), all with `foreground`.
struct ThemeRoles {
  std::string background;          // bg
  std::string foreground;          // fg
  std::string button;              // btn
  std::string progress;            // progress
  std::string active_tab;          // tab_active_bg
  std::string inactive_tab;        // tab_inactive_bg
  std::string active_tab_text;     // tab_active_fg
  std::string inactive_tab_text;   // tab_inactive_fg
  std::string input_field;         // entry_bg
  std::string helper_text;         // info_text, else fg, else "#000000"
  std::string panel;               // panel_bg, else background
  std::string raised_surface;      // panel_alt_bg, else tab_inactive_bg
  std::string border;              // border, else tab_inactive_bg
  std::string accent;              // accent, else progress
  std::string accent_hover;        // accent_hover, else tab_active_bg
  std::string accent_pressed;      // accent_pressed, else accent hover
  std::string accent_text;         // accent_fg, else "#ffffff"
  std::string muted_text;          // muted_fg, else helper text
  std::string log_background;      // text_bg, else entry_bg
  std::string log_text;            // text_fg, else fg
  std::string alternate_row;       // tree_alt_bg, else raised surface
  std::string button_hover;        // btn_hover, else raised surface
  std::string button_pressed;      // btn_pressed, else border
  std::string success;             // success, else "#2f8f4f"
  std::string success_hover;       // success_hover, else "#3ea960"
  std::string success_running;     // success_running, else "#69c987"
  std::string success_pressed;     // success_pressed, else "#256f3f"
  std::string stop_after;          // stop_after, else "#b65461"
  std::string stop_after_hover;    // stop_after_hover, else "#c96875"
  std::string stop_after_active;   // stop_after_active, else "#d98792"
  std::string stop_after_pressed;  // stop_after_pressed, else "#94424e"
  std::string danger;              // danger, else "#8f2f3e"
  std::string danger_hover;        // danger_hover, else "#a63d4d"
  std::string danger_pressed;      // danger_pressed, else "#742331"

  bool operator==(const ThemeRoles&) const = default;
};

ThemeRoles derive_theme_roles(const ThemePalette& palette);

// Whether a text names a colour. The window passes the toolkit's own test.
using ColourTextCheck = std::function<bool(std::string_view text)>;
// The stand-in without a toolkit: "#" followed by six hexadecimal digits, or one of the colour
// names of the SVG/CSS set (case does not matter).
bool is_plain_colour_text(std::string_view text);

// The text of custom_theme.json for a palette: one JSON object on one line, ", " between entries
// and ": " between key and value, keys in palette order, every non-ASCII character escaped.
std::string custom_theme_file_text(const ThemePalette& palette);

}  // namespace trevana
