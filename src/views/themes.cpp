/*
 * Holds colours as an ordered list of key and text pairs, and computes the full set of widget
 * roles from such a list. The built-in palettes supply the starting pairs; derive_theme_roles
 * looks keys up and fills gaps from related keys, earlier roles or fixed colours, so the
 * ten-colour custom base still yields a value for each role. Separate helpers judge whether a text
 * is a colour and turn a palette back into JSON. Apart from constant tables, nothing is kept
 * between calls.
 */
#include "views/themes.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <set>

#include "app/text_util.h"

namespace trevana {

bool is_theme_name(std::string_view name) {
  return std::find(THEME_NAMES.begin(), THEME_NAMES.end(), name) != THEME_NAMES.end();
}

// --- ThemePalette ---

ThemePalette::ThemePalette(std::initializer_list<Entry> entries) {
  // Goes through set so a key listed twice ends up once, at its first place with its last value.
  for (const Entry& entry : entries) set(entry.first, entry.second);
}

// The pointer leads into the entry vector, so a later set that adds a key may leave it dangling. A
// key with an empty text still gives a non-null result.
const std::string* ThemePalette::find(std::string_view key) const {
  for (const Entry& entry : entries_)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

void ThemePalette::set(std::string_view key, std::string value) {
  for (Entry& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  // Reached only when no entry has the key, which keeps keys unique; custom_theme_file_text relies
  // on that to write each name once.
  entries_.emplace_back(std::string(key), std::move(value));
}

// --- Keys and sections ---

const std::array<ThemeKey, 22> THEME_PALETTE_KEYS = {{
    {"bg", "Window Background"},
    {"fg", "Primary Text"},
    {"btn", "Button Background"},
    {"progress", "Progress Bar"},
    {"tab_active_bg", "Active Tab Background"},
    {"tab_inactive_bg", "Inactive Tab Background"},
    {"tab_active_fg", "Active Tab Text"},
    {"tab_inactive_fg", "Inactive Tab Text"},
    {"entry_bg", "Input Field"},
    {"info_text", "Helper Text"},
    {"panel_bg", "Panel Background"},
    {"panel_alt_bg", "Raised Surface"},
    {"border", "Border"},
    {"accent", "Primary Action"},
    {"accent_hover", "Primary Hover"},
    {"accent_pressed", "Primary Pressed"},
    {"accent_fg", "Primary Text"},
    {"muted_fg", "Muted Text"},
    {"text_bg", "Log Background"},
    {"text_fg", "Log Text"},
    {"tree_alt_bg", "Queue Alternate Row"},
    {"danger", "Danger Action"},
}};

// Labels do not identify keys: "fg" and "accent_fg" are both shown as "Primary Text", so a label
// cannot be turned back into its key.
std::string_view theme_key_label(std::string_view key) {
  for (const ThemeKey& entry : THEME_PALETTE_KEYS)
    if (entry.key == key) return entry.label;
  return "";
}

// Built once on the first call and shared afterwards. The sections cover the 22 table keys once
// each, 4 + 7 + 7 + 4; a new palette key needs a place here as well, or the editor will not offer
// it.
const std::vector<ThemeEditorSection>& custom_theme_editor_sections() {
  static const std::vector<ThemeEditorSection> sections = {
      {"Core", {"bg", "fg", "muted_fg", "info_text"}},
      {"Surfaces",
       {"panel_bg", "panel_alt_bg", "border", "entry_bg", "text_bg", "text_fg", "tree_alt_bg"}},
      {"Actions",
       {"btn", "accent", "accent_hover", "accent_pressed", "accent_fg", "danger", "progress"}},
      {"Tabs", {"tab_active_bg", "tab_active_fg", "tab_inactive_bg", "tab_inactive_fg"}},
  };
  return sections;
}

// --- Built-in palettes ---

ThemePalette dark_theme_palette() {
  // Holds all 22 table keys, which the theme editor counts on when it fills gaps: a key missing
  // here too would fall to plain "#ffffff".
  return {{"bg", "#131922"},
          {"fg", "#eef4ff"},
          {"btn", "#273345"},
          {"progress", "#3ea6ff"},
          {"tab_active_bg", "#2f80ed"},
          {"tab_inactive_bg", "#202938"},
          {"tab_active_fg", "#ffffff"},
          {"tab_inactive_fg", "#b9c7db"},
          {"entry_bg", "#0f1622"},
          {"info_text", "#95a8c4"},
          {"panel_bg", "#1b2432"},
          {"panel_alt_bg", "#222d3d"},
          {"border", "#314158"},
          {"accent", "#2f80ed"},
          {"accent_hover", "#4190fb"},
          {"accent_pressed", "#256bcc"},
          {"accent_fg", "#ffffff"},
          {"muted_fg", "#98a9bf"},
          {"text_bg", "#101722"},
          {"text_fg", "#eef4ff"},
          {"tree_alt_bg", "#161f2c"},
          {"danger", "#d05b6c"}};
}

ThemePalette light_theme_palette() {
  return {{"bg", "#eef3f8"},
          {"fg", "#162334"},
          {"btn", "#dbe5f0"},
          {"progress", "#1473e6"},
          {"tab_active_bg", "#1473e6"},
          {"tab_inactive_bg", "#d7e2ee"},
          {"tab_active_fg", "#ffffff"},
          {"tab_inactive_fg", "#52657c"},
          {"entry_bg", "#fbfdff"},
          {"info_text", "#60748c"},
          {"panel_bg", "#ffffff"},
          {"panel_alt_bg", "#f4f8fc"},
          {"border", "#c6d4e3"},
          {"accent", "#1473e6"},
          {"accent_hover", "#2480f5"},
          {"accent_pressed", "#0e63c8"},
          {"accent_fg", "#ffffff"},
          {"muted_fg", "#6a7f95"},
          {"text_bg", "#ffffff"},
          {"text_fg", "#162334"},
          {"tree_alt_bg", "#f6f9fc"},
          {"danger", "#d64545"}};
}

ThemePalette custom_theme_base_palette() {
  // The twelve other table keys are left to derive_theme_roles. With these colours the panel
  // becomes "whitesmoke" from bg, the border "#cccccc" from tab_inactive_bg, the accent "#0078d7"
  // from progress, and danger its fixed "#8f2f3e".
  return {{"bg", "whitesmoke"},         {"fg", "#000000"},
          {"btn", "#dddddd"},           {"progress", "#0078d7"},
          {"tab_active_bg", "#e0e0e0"}, {"tab_inactive_bg", "#cccccc"},
          {"tab_active_fg", "#000000"}, {"tab_inactive_fg", "#333333"},
          {"entry_bg", "#ffffff"},      {"info_text", "#000000"}};
}

ThemePalette built_in_theme_palette(std::string_view name) {
  if (name == DARK_THEME) return dark_theme_palette();
  if (name == CUSTOM_THEME) return custom_theme_base_palette();
  return light_theme_palette();
}

// --- Roles ---

ThemeRoles derive_theme_roles(const ThemePalette& palette) {
  auto pick = [&](std::initializer_list<std::string_view> keys,
                  std::string_view fallback = "") -> std::string {
    // Being present is what counts, not the content: a key holding an empty text still wins over
    // later keys and the fallback. With no match and no fallback the role is empty.
    for (std::string_view key : keys)
      if (const std::string* value = palette.find(key)) return *value;
    return std::string(fallback);
  };
  // Order matters from here on: several roles fall back to a role assigned above them, so moving a
  // line up could copy a string that is still empty.
  ThemeRoles r;
  r.background = pick({"bg"});
  r.foreground = pick({"fg"});
  r.button = pick({"btn"});
  r.progress = pick({"progress"});
  r.active_tab = pick({"tab_active_bg"});
  r.inactive_tab = pick({"tab_inactive_bg"});
  r.active_tab_text = pick({"tab_active_fg"});
  r.inactive_tab_text = pick({"tab_inactive_fg"});
  r.input_field = pick({"entry_bg"});
  r.helper_text = pick({"info_text", "fg"}, "#000000");
  r.panel = palette.contains("panel_bg") ? *palette.find("panel_bg") : r.background;
  r.raised_surface = pick({"panel_alt_bg", "tab_inactive_bg"});
  r.border = pick({"border", "tab_inactive_bg"});
  r.accent = pick({"accent", "progress"});
  r.accent_hover = pick({"accent_hover", "tab_active_bg"});
  // Falls back to the hover role as already resolved, so a palette with tab_active_bg "#e0e0e0"
  // and no accent keys gets "#e0e0e0" for both hover and pressed.
  r.accent_pressed =
      palette.contains("accent_pressed") ? *palette.find("accent_pressed") : r.accent_hover;
  r.accent_text = pick({"accent_fg"}, "#ffffff");
  r.muted_text = palette.contains("muted_fg") ? *palette.find("muted_fg") : r.helper_text;
  r.log_background = pick({"text_bg", "entry_bg"});
  r.log_text = pick({"text_fg", "fg"});
  r.alternate_row =
      palette.contains("tree_alt_bg") ? *palette.find("tree_alt_bg") : r.raised_surface;
  // btn_hover and btn_pressed are in neither the key table nor the built-in palettes, so they
  // count only as extra keys, such as from custom_theme.json. The dark theme thus gets "#222d3d"
  // from panel_alt_bg and "#314158" from border.
  r.button_hover = palette.contains("btn_hover") ? *palette.find("btn_hover") : r.raised_surface;
  r.button_pressed = palette.contains("btn_pressed") ? *palette.find("btn_pressed") : r.border;
  // No built-in palette has the success and stop_after keys, so these literals apply unless the
  // palette carries them as extras.
  r.success = pick({"success"}, "#2f8f4f");
  r.success_hover = pick({"success_hover"}, "#3ea960");
  r.success_running = pick({"success_running"}, "#69c987");
  r.success_pressed = pick({"success_pressed"}, "#256f3f");
  r.stop_after = pick({"stop_after"}, "#b65461");
  r.stop_after_hover = pick({"stop_after_hover"}, "#c96875");
  r.stop_after_active = pick({"stop_after_active"}, "#d98792");
  r.stop_after_pressed = pick({"stop_after_pressed"}, "#94424e");
  r.danger = pick({"danger"}, "#8f2f3e");
  r.danger_hover = pick({"danger_hover"}, "#a63d4d");
  r.danger_pressed = pick({"danger_pressed"}, "#742331");
  return r;
}

// --- Colour texts ---

namespace {

// Entries are lower case, so callers must fold case before searching. std::less<> lets a lookup
// take other string types without a conversion.
const std::set<std::string, std::less<>>& colour_names() {
  static const std::set<std::string, std::less<>> names = {
      "aliceblue",
      "antiquewhite",
      "aqua",
      "aquamarine",
      "azure",
      "beige",
      "bisque",
      "black",
      "blanchedalmond",
      "blue",
      "blueviolet",
      "brown",
      "burlywood",
      "cadetblue",
      "chartreuse",
      "chocolate",
      "coral",
      "cornflowerblue",
      "cornsilk",
      "crimson",
      "cyan",
      "darkblue",
      "darkcyan",
      "darkgoldenrod",
      "darkgray",
      "darkgreen",
      "darkgrey",
      "darkkhaki",
      "darkmagenta",
      "darkolivegreen",
      "darkorange",
      "darkorchid",
      "darkred",
      "darksalmon",
      "darkseagreen",
      "darkslateblue",
      "darkslategray",
      "darkslategrey",
      "darkturquoise",
      "darkviolet",
      "deeppink",
      "deepskyblue",
      "dimgray",
      "dimgrey",
      "dodgerblue",
      "firebrick",
      "floralwhite",
      "forestgreen",
      "fuchsia",
      "gainsboro",
      "ghostwhite",
      "gold",
      "goldenrod",
      "gray",
      "grey",
      "green",
      "greenyellow",
      "honeydew",
      "hotpink",
      "indianred",
      "indigo",
      "ivory",
      "khaki",
      "lavender",
      "lavenderblush",
      "lawngreen",
      "lemonchiffon",
      "lightblue",
      "lightcoral",
      "lightcyan",
      "lightgoldenrodyellow",
      "lightgray",
      "lightgreen",
      "lightgrey",
      "lightpink",
      "lightsalmon",
      "lightseagreen",
      "lightskyblue",
      "lightslategray",
      "lightslategrey",
      "lightsteelblue",
      "lightyellow",
      "lime",
      "limegreen",
      "linen",
      "magenta",
      "maroon",
      "mediumaquamarine",
      "mediumblue",
      "mediumorchid",
      "mediumpurple",
      "mediumseagreen",
      "mediumslateblue",
      "mediumspringgreen",
      "mediumturquoise",
      "mediumvioletred",
      "midnightblue",
      "mintcream",
      "mistyrose",
      "moccasin",
      "navajowhite",
      "navy",
      "oldlace",
      "olive",
      "olivedrab",
      "orange",
      "orangered",
      "orchid",
      "palegoldenrod",
      "palegreen",
      "paleturquoise",
      "palevioletred",
      "papayawhip",
      "peachpuff",
      "peru",
      "pink",
      "plum",
      "powderblue",
      "purple",
      "red",
      "rosybrown",
      "royalblue",
      "saddlebrown",
      "salmon",
      "sandybrown",
      "seagreen",
      "seashell",
      "sienna",
      "silver",
      "skyblue",
      "slateblue",
      "slategray",
      "slategrey",
      "snow",
      "springgreen",
      "steelblue",
      "tan",
      "teal",
      "thistle",
      "tomato",
      "turquoise",
      "violet",
      "wheat",
      "white",
      "whitesmoke",
      "yellow",
      "yellowgreen",
  };
  return names;
}

}  // namespace

bool is_plain_colour_text(std::string_view text) {
  if (!text.empty() && text.front() == '#') {
    // A leading "#" settles the matter here, without trying the names. The length includes the
    // "#", so "#1473e6" passes with 7 while "#fff" with 4 is refused.
    return text.size() == 7 && std::all_of(text.begin() + 1, text.end(), [](char c) {
             // isxdigit is undefined for most negative values, which a plain char can hold for
             // non-ASCII bytes, hence the cast.
             return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
  }
  // Nothing is trimmed: "Red" is found as "red", but " red" and the empty text are not.
  return colour_names().count(to_lower_ascii(text)) > 0;
}

// --- File text ---

std::string custom_theme_file_text(const ThemePalette& palette) {
  auto quoted = [](const std::string& text) {
    // Invalid UTF-8 becomes U+FFFD rather than failing the whole file.
    return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  };
  // Assembled by hand because the library's compact dump puts no space after separators. Two
  // entries give {"bg": "#131922", "fg": "#eef4ff"}, and an empty palette gives {}.
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : palette.entries()) {
    if (!first) out += ", ";
    first = false;
    out += quoted(key) + ": " + quoted(value);
  }
  out += "}";
  return out;
}

}  // namespace trevana
