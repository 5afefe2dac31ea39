#include "views/themes.h"

#include <gtest/gtest.h>

#include "app/activity_log.h"
#include "app/ui_tasks.h"
#include "support/recording_host.h"
#include "support/test_env.h"
#include "views/theme_store.h"

namespace trevana {
namespace {

using test::read_file;
using test::write_file;

struct ThemeFixture : ::testing::Test {
  test::TempDir dir{"trevana_themes"};
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
  ThemeStore store{dir.path(), logs};

  std::vector<std::string> debug() {
    ui.process_ui_tasks();
    return host.debug_lines;
  }
};

TEST(ThemePaletteTest, BuiltInPalettesAndDerivedRoles) {
  EXPECT_EQ(dark_theme_palette().size(), 22u);
  EXPECT_EQ(light_theme_palette().size(), 22u);
  EXPECT_EQ(custom_theme_base_palette().size(), 10u);
  for (const ThemeKey& key : THEME_PALETTE_KEYS) {
    EXPECT_TRUE(dark_theme_palette().contains(key.key)) << key.key;
    EXPECT_FALSE(theme_key_label(key.key).empty());
  }
  size_t editor_keys = 0;
  for (const auto& section : custom_theme_editor_sections()) editor_keys += section.keys.size();
  EXPECT_EQ(editor_keys, 22u);

  const ThemeRoles dark = derive_theme_roles(dark_theme_palette());
  EXPECT_EQ(dark.background, "#131922");
  EXPECT_EQ(dark.panel, "#1b2432");
  EXPECT_EQ(dark.button_hover, "#222d3d");    // raised surface: no btn_hover in the palette
  EXPECT_EQ(dark.button_pressed, "#314158");  // border
  EXPECT_EQ(dark.success, "#2f8f4f");
  EXPECT_EQ(dark.danger, "#d05b6c");  // the palette's own value wins over the default
  EXPECT_EQ(dark.danger_hover, "#a63d4d");

  // The custom base has only ten keys: everything else is derived from them.
  const ThemeRoles custom = derive_theme_roles(custom_theme_base_palette());
  EXPECT_EQ(custom.panel, "whitesmoke");        // background
  EXPECT_EQ(custom.raised_surface, "#cccccc");  // tab_inactive_bg
  EXPECT_EQ(custom.border, "#cccccc");
  EXPECT_EQ(custom.accent, "#0078d7");          // progress
  EXPECT_EQ(custom.accent_hover, "#e0e0e0");    // tab_active_bg
  EXPECT_EQ(custom.accent_pressed, "#e0e0e0");  // accent hover
  EXPECT_EQ(custom.accent_text, "#ffffff");
  EXPECT_EQ(custom.muted_text, "#000000");      // helper text
  EXPECT_EQ(custom.log_background, "#ffffff");  // entry_bg
  EXPECT_EQ(custom.log_text, "#000000");        // fg
  EXPECT_EQ(custom.alternate_row, "#cccccc");   // raised surface
  EXPECT_EQ(custom.danger, "#8f2f3e");

  ThemePalette bare = {{"bg", "#101010"}, {"fg", "#eeeeee"}};
  EXPECT_EQ(derive_theme_roles(bare).helper_text, "#eeeeee");  // info_text, else fg
  EXPECT_EQ(derive_theme_roles(ThemePalette{}).helper_text, "#000000");
}

TEST(ThemePaletteTest, ColourTextsAndTheFileText) {
  const std::pair<const char*, bool> cases[] = {
      {"#1a2B3c", true},  {"whitesmoke", true}, {"WhiteSmoke", true}, {"#fff", false},
      {"#12345g", false}, {"#1234567", false},  {"", false},          {"not a colour", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(is_plain_colour_text(text), ok) << text;

  ThemePalette palette = {{"bg", "#202020"}, {"fg", "weiß"}};
  EXPECT_EQ(custom_theme_file_text(palette), R"({"bg": "#202020", "fg": "wei\u00df"})");
}

TEST_F(ThemeFixture, StartWithoutFilesIsDarkAndWritesTheName) {
  store.start();
  EXPECT_EQ(store.current_theme(), "Dark Theme");
  EXPECT_EQ(read_file(dir / "video_encoder_theme.cfg"), "Dark Theme");  // no line end
  EXPECT_EQ(store.roles(), derive_theme_roles(dark_theme_palette()));
}

TEST_F(ThemeFixture, SavedThemeNameIsTrimmedAndUnknownNamesFallBack) {
  const std::pair<const char*, const char*> cases[] = {
      {"Light Theme\n", "Light Theme"},
      {"  Custom Theme  ", "Custom Theme"},
      {"Solarized", "Dark Theme"},
      {"", "Dark Theme"},
  };
  for (const auto& [text, theme] : cases) {
    write_file(dir / "video_encoder_theme.cfg", text);
    EXPECT_EQ(store.load_saved_theme(), theme) << text;
  }
  // An unreadable file (a folder here) falls back too, with a debug line.
  std::filesystem::remove(dir / "video_encoder_theme.cfg");
  std::filesystem::create_directory(dir / "video_encoder_theme.cfg");
  EXPECT_EQ(store.load_saved_theme(), "Dark Theme");
  const auto lines = debug();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Failed to load theme config: ", 0), 0u) << lines.back();
}

TEST_F(ThemeFixture, CustomThemeFileIsLaidOverTheBaseAndBadEntriesAreNotTaken) {
  write_file(dir / "custom_theme.json",
             R"({"bg": "#202020", "fg": "not-a-colour", "border": 12, "btn_hover": "#010203"})");
  store.load_custom_theme();
  const ThemePalette& custom = store.custom_palette();
  EXPECT_EQ(*custom.find("bg"), "#202020");
  EXPECT_EQ(*custom.find("fg"), "#000000");  // refused: the base value stays
  EXPECT_FALSE(custom.contains("border"));
  EXPECT_EQ(*custom.find("btn_hover"), "#010203");         // a key outside the table is kept
  EXPECT_EQ(derive_theme_roles(custom).panel, "#202020");  // the panel follows the background
  const auto lines = debug();
  EXPECT_EQ(lines.back(), "✅ Loaded custom theme from " + (dir / "custom_theme.json").string());

  // A list is ignored silently; a damaged file leaves the palette as it was.
  const ThemePalette before = store.custom_palette();
  write_file(dir / "custom_theme.json", R"(["#ffffff"])");
  store.load_custom_theme();
  write_file(dir / "custom_theme.json", R"({"bg": "#30)");
  store.load_custom_theme();
  EXPECT_EQ(store.custom_palette(), before);
  const auto after = debug();
  EXPECT_EQ(after.back().rfind("❌ Failed to load custom theme: ", 0), 0u) << after.back();
  // None of it stops a start.
  write_file(dir / "video_encoder_theme.cfg", "Custom Theme");
  store.start();
  EXPECT_EQ(store.current_theme(), "Custom Theme");
}

TEST_F(ThemeFixture, EditorFillsMissingKeysAndApplyKeepsOnlyColours) {
  store.apply_theme(std::string(LIGHT_THEME));
  const auto rows = store.begin_custom_theme_edit();
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(rows.front(), (std::pair<std::string, std::string>{"bg", "whitesmoke"}));  // kept
  // Missing keys come from the theme shown now (Light), and stay after a cancel.
  EXPECT_EQ(*store.custom_palette().find("panel_bg"), "#ffffff");
  EXPECT_EQ(*store.custom_palette().find("danger"), "#d64545");

  const auto outcome = store.apply_custom_theme_edit(
      {{"bg", " #202020 "}, {"fg", ""}, {"accent", "nonsense"}, {"danger", "crimson"}});
  EXPECT_EQ(outcome.refused_keys, std::vector<std::string>{"accent"});
  EXPECT_TRUE(outcome.saved);
  EXPECT_EQ(*store.custom_palette().find("bg"), "#202020");
  EXPECT_EQ(*store.custom_palette().find("fg"), "#000000");      // empty entry: kept
  EXPECT_EQ(*store.custom_palette().find("accent"), "#1473e6");  // refused: kept
  EXPECT_EQ(*store.custom_palette().find("danger"), "crimson");
  EXPECT_EQ(store.current_theme(), "Custom Theme");
  EXPECT_EQ(store.roles().background, "#202020");
  EXPECT_EQ(read_file(dir / "video_encoder_theme.cfg"), "Custom Theme");

  // The file holds every editor key on one line and reads back to the same palette.
  const std::string text = read_file(dir / "custom_theme.json");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text, custom_theme_file_text(store.custom_palette()));
  ThemeStore again(dir.path(), logs);
  again.load_custom_theme();
  EXPECT_EQ(again.custom_palette(), store.custom_palette());
}

TEST_F(ThemeFixture, TheToolkitsColourCheckDecides) {
  store.set_colour_check([](std::string_view text) { return text == "#fff" || text == "red"; });
  write_file(dir / "custom_theme.json", R"({"bg": "#fff", "fg": "#111111"})");
  store.load_custom_theme();
  EXPECT_EQ(*store.custom_palette().find("bg"), "#fff");
  EXPECT_EQ(*store.custom_palette().find("fg"), "#000000");  // refused by the check: base value
}

}  // namespace
}  // namespace trevana
