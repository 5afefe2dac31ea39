#include "views/settings_file.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/activity_log.h"
#include "app/json_parse.h"
#include "app/platform.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/settings.h"
#include "queue/state_file_io.h"

namespace trevana {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr int FILE_VERSION = 1;
// The file holds a flat object of scalars: anything deeper is not one of ours.
constexpr int MAX_DEPTH = 4;
// A settings file is a few kilobytes; a much larger one is not ours either.
constexpr std::uintmax_t MAX_BYTES = 1 << 20;

bool remembered(const Setting& setting) {
  return setting.definition().storage == SettingStorage::settings_file;
}

json value_json(const Setting& setting) {
  switch (setting.kind()) {
    case SettingKind::Boolean:
      return setting.boolean();
    case SettingKind::Integer:
      return setting.integer();
    case SettingKind::Real:
      return setting.real();
    case SettingKind::Text:
    default:
      return setting.text();
  }
}

// A stored value as the text a setting reads (`set_from_text` checks it against the control's
// choices and range); nothing for a value of no scalar kind.
std::optional<std::string> value_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) return setting_value_text(value.get<double>());
  return std::nullopt;
}

}  // namespace

SettingsFile::SettingsFile(fs::path path, Settings& settings, ActivityLog& logs, UiTaskQueue& ui)
    : path_(std::move(path)), settings_(settings), logs_(logs), ui_(ui) {}

SettingsFile::~SettingsFile() {
  *alive_ = false;
  for (const auto& [name, token] : subscriptions_) settings_.at(name).unsubscribe(token);
}

std::vector<std::string> SettingsFile::load(const ValueCheck& check) {
  std::vector<std::string> problems;
  std::error_code ec;
  if (!fs::exists(path_, ec)) return problems;
  json document;
  try {
    if (!fs::is_regular_file(path_, ec)) throw std::runtime_error("it is not a regular file");
    if (fs::file_size(path_, ec) > MAX_BYTES) throw std::runtime_error("it is too large");
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw std::runtime_error("it cannot be opened");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    document = parse_json_bounded(bytes.str(), MAX_DEPTH);
    if (!document.is_object() || !document.contains("settings") ||
        !document["settings"].is_object())
      throw std::runtime_error("it holds no settings");
  } catch (const std::exception& e) {
    problems.push_back("The settings file " + path_to_utf8(path_) + " could not be read (" +
                       e.what() + "); the defaults are used.");
    keep_unreadable_copy(problems);
    for (const std::string& problem : problems) logs_.log("⚠️ " + problem);
    return problems;
  }

  for (const auto& [name, value] : document["settings"].items()) {
    Setting* setting = settings_.find(name);
    if (!setting || !remembered(*setting)) {
      problems.push_back("Settings file: \"" + name + "\" is not a setting it keeps; left out.");
      continue;
    }
    const std::optional<std::string> text = value_text(value);
    std::optional<std::string> refused;
    if (!text)
      refused = name + " cannot be " + value.dump();
    else if (check)
      refused = check(name, *text);
    if (!refused) refused = settings_.set_from_text(name, *text);
    if (refused) {
      // The list of every choice would drown the line.
      if (const size_t choices = refused->find(" (choose one of "); choices != std::string::npos)
        refused->erase(choices);
      problems.push_back("Settings file: " + *refused + "; the default " +
                         setting_value_text(setting->definition().default_value) + " is used.");
    }
  }
  for (const std::string& problem : problems) logs_.log("⚠️ " + problem);
  // What was read is on disk already; a file with problems is rewritten at the next change.
  if (problems.empty()) written_text_ = text();
  return problems;
}

void SettingsFile::keep_unreadable_copy(std::vector<std::string>& problems) {
  fs::path copy = path_;
  copy += ".unreadable-" + local_time_stamp();
  std::error_code ec;
  for (int n = 2; fs::exists(copy, ec) && n < 100; ++n) {
    copy = path_;
    copy += ".unreadable-" + local_time_stamp() + "-" + std::to_string(n);
  }
  // Renamed aside, so that the next save cannot replace what the person may want to look at.
  rename_no_replace(path_, copy, ec);
  if (ec) {
    problems.push_back("It could not be kept aside (" + ec.message() +
                       ") and will be replaced at the next change.");
  } else {
    problems.push_back("It was kept as " + path_to_utf8(copy) + ".");
  }
}

void SettingsFile::start_writing() {
  if (!subscriptions_.empty()) return;
  for (const auto& setting : settings_.all()) {
    if (!remembered(*setting)) continue;
    const int token = setting->subscribe([this](Setting&) { schedule_save(); });
    subscriptions_.emplace_back(setting->name(), token);
  }
}

void SettingsFile::schedule_save() {
  if (save_scheduled_) return;
  save_scheduled_ = true;
  ui_.post([this, alive = alive_] {
    if (!*alive) return;
    save_scheduled_ = false;
    save();
  });
}

std::string SettingsFile::text() const {
  json values = json::object();
  for (const auto& setting : settings_.all())
    if (remembered(*setting)) values[setting->name()] = value_json(*setting);
  json document = json::object();
  document["version"] = FILE_VERSION;
  document["settings"] = std::move(values);
  return document.dump(2) + "\n";
}

bool SettingsFile::save() {
  const std::string content = text();
  // A change that ended where it began (a slider dragged back) leaves the file as it is.
  if (content == written_text_ && !last_save_failed_) return true;
  fs::path temporary = path_;
  temporary += ".tmp";
  try {
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);
    write_file_synced(temporary, content);
    replace_file_synced(temporary, path_);
  } catch (const std::exception& e) {
    std::error_code ec;
    fs::remove(temporary, ec);
    if (!last_save_failed_)
      logs_.log("⚠️ Could not save the settings to " + path_to_utf8(path_) + ": " + e.what());
    last_save_failed_ = true;
    return false;
  }
  last_save_failed_ = false;
  written_text_ = content;
  return true;
}

}  // namespace trevana
