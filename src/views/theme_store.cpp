/*
 * Keeps the user's theme choice and editable palette in memory and in two small files, and turns
 * the chosen palette into widget roles. At start the saved name and the custom colours are read
 * before anything is applied; applying a theme then derives the roles and rewrites the name file.
 * Editor input lands in custom_, is saved, then applied. File helpers throw, and the members that
 * call them log the error and carry on.
 */
#include "views/theme_store.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "app/activity_log.h"
#include "app/text_util.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

std::string errno_text() { return std::generic_category().message(errno); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(errno_text() + ": " + path_to_utf8(path));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("read error: " + path_to_utf8(path));
  return text;
}

// Writes through a temporary sibling that replaces the file, so a failed write never leaves a
// half-written file behind.
void write_file_replacing(const fs::path& path, std::string_view text) {
  fs::path temporary = path;
  temporary += ".tmp";
  {
    // The stream has its own block so the file is closed before the rename, which Windows can
    // refuse for an open file.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(errno_text() + ": " + path_to_utf8(temporary));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Pushes buffered bytes out now, so a full disk shows in the stream state before the old file
    // is replaced.
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw std::runtime_error("write error: " + path_to_utf8(temporary));
    }
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw std::runtime_error(ec.message() + ": " + path_to_utf8(path));
  }
}

}  // namespace

ThemeStore::ThemeStore(fs::path base_dir, ActivityLog& logs, ColourTextCheck colour_check)
    : base_dir_(std::move(base_dir)), logs_(logs), colour_check_(std::move(colour_check)) {}

void ThemeStore::start() {
  current_theme_ = load_saved_theme();
  // Must come before apply_theme, which copies the palette before it reads the file itself;
  // otherwise a saved "Custom Theme" would start with the base colours.
  load_custom_theme();
  apply_theme(current_theme_);
}

std::string ThemeStore::load_saved_theme() {
  const fs::path path = config_path();
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::string(DARK_THEME);
  try {
    const std::string name(trim(read_file(path)));
    if (is_theme_name(name)) return name;
  } catch (const std::exception& e) {
    logs_.debug(std::string("Failed to load theme config: ") + e.what());
  }
  return std::string(DARK_THEME);
}

void ThemeStore::load_custom_theme() {
  const fs::path path = custom_theme_path();
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  // The ordered variant keeps the file's key order, so new keys join the palette, and the next
  // save, in that order.
  nlohmann::ordered_json document;
  try {
    document = nlohmann::ordered_json::parse(read_file(path));
  } catch (const std::exception& e) {
    logs_.debug(std::string("❌ Failed to load custom theme: ") + e.what());
    return;
  }
  if (!document.is_object()) return;
  // Starts from the base and not from custom_, so a key dropped from the file goes back to its
  // base colour, and {"fg": 12} still leaves "#000000".
  ThemePalette palette = custom_theme_base_palette();
  for (const auto& [key, value] : document.items()) {
    if (value.is_string() && is_colour(value.get<std::string>())) {
      palette.set(key, value.get<std::string>());
    } else {
      logs_.debug("⚠️ Ignored custom theme colour " + key + ": " + value.dump());
    }
  }
  custom_ = std::move(palette);
  logs_.debug("✅ Loaded custom theme from " + path_to_utf8(path));
}

bool ThemeStore::save_custom_theme() {
  const fs::path path = custom_theme_path();
  try {
    write_file_replacing(path, custom_theme_file_text(custom_));
  } catch (const std::exception& e) {
    logs_.debug(std::string("❌ Failed to save custom theme: ") + e.what());
    return false;
  }
  logs_.debug("✅ Saved custom theme to " + path_to_utf8(path));
  return true;
}

const ThemePalette& ThemeStore::palette(std::string_view name) const {
  if (name == DARK_THEME) return dark_;
  if (name == CUSTOM_THEME) return custom_;
  return light_;
}

const ThemeRoles& ThemeStore::apply_theme(std::optional<std::string> name) {
  if (name) current_theme_ = *name;
  // A real copy, since load_custom_theme below replaces custom_, to which palette() may refer.
  const ThemePalette copy = palette(current_theme_);
  if (name && *name == CUSTOM_THEME) load_custom_theme();
  roles_ = derive_theme_roles(copy);
  write_config();
  return roles_;
}

void ThemeStore::write_config() {
  try {
    write_file_replacing(config_path(), current_theme_);
  } catch (const std::exception& e) {
    logs_.debug(std::string("Failed to save theme config: ") + e.what());
  }
}

std::vector<std::pair<std::string, std::string>> ThemeStore::begin_custom_theme_edit() {
  const ThemePalette& shown = palette(current_theme_);
  std::vector<std::pair<std::string, std::string>> rows;
  for (const ThemeEditorSection& section : custom_theme_editor_sections()) {
    for (std::string_view key : section.keys) {
      if (!custom_.contains(key)) {
        const std::string* fill = shown.find(key);
        // When the custom theme is shown, `shown` is custom_ itself and cannot hold the missing
        // key, so the dark colour is used: "accent" becomes "#2f80ed", against "#1473e6" with the
        // light theme shown. It also means `fill` never points into the palette that set() is
        // about to grow.
        if (!fill) fill = dark_.find(key);
        custom_.set(key, fill ? *fill : std::string("#ffffff"));
      }
      rows.emplace_back(std::string(key), *custom_.find(key));
    }
  }
  return rows;
}

ThemeStore::EditOutcome ThemeStore::apply_custom_theme_edit(
    const std::map<std::string, std::string>& entries) {
  EditOutcome outcome;
  for (const auto& [key, text] : entries) {
    const std::string value(trim(text));
    if (value.empty()) continue;
    if (!is_colour(value)) {
      outcome.refused_keys.push_back(key);
      logs_.debug("⚠️ Ignored custom theme colour " + key + ": " + value);
      continue;
    }
    custom_.set(key, value);
  }
  outcome.saved = save_custom_theme();
  // Comes after the save because applying the custom theme reads the file back into custom_.
  apply_theme(std::string(CUSTOM_THEME));
  return outcome;
}

}  // namespace trevana
