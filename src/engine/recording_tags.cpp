/*
 * Turns the format tags of an ffprobe result into a few recording facts, the facts into ffmpeg
 * metadata options, and checks a finished output against them. Reading folds tag names to lower
 * case and takes the first non-empty candidate for each fact. The entry list built for an output's
 * extension links the later steps: the options are generated from it, and the check and the
 * summary take such a list as input. The check therefore needs the entries built for the extension
 * the output really has.
 */
#include "engine/recording_tags.h"

#include <algorithm>
#include <map>

#include "policy/record_values.h"

namespace trevana {

using json = nlohmann::ordered_json;
namespace rv = record_values;

namespace {

constexpr std::string_view KEY_RECORDED = "creation_time";
constexpr std::string_view KEY_LOCAL_DATE = "com.apple.quicktime.creationdate";
constexpr std::string_view KEY_PLACE = "com.apple.quicktime.location.ISO6709";
constexpr std::string_view KEY_LOCATION = "location";
constexpr std::string_view KEY_MAKE = "com.apple.quicktime.make";
constexpr std::string_view KEY_MODEL = "com.apple.quicktime.model";
constexpr std::string_view QUICKTIME_PREFIX = "com.apple.quicktime.";

// The format tags of a raw probe, keyed by their lower-cased names (the first of equal names).
std::map<std::string, std::string> folded_format_tags(const json& raw_probe) {
  std::map<std::string, std::string> tags;
  const json* format = rv::member_value(raw_probe, "format");
  const json* list = format ? rv::member_value(*format, "tags") : nullptr;
  if (list == nullptr || !list->is_object()) return tags;
  for (const auto& [key, value] : list->items()) {
    const auto text = rv::text_of(value);
    // emplace leaves an existing key alone, so of "Make" and "make" the one listed first wins,
    // even with an empty value. Trimming here lets first_of and the output check treat a blank tag
    // as missing.
    if (text) tags.emplace(rv::lower_ascii(key), std::string(rv::trim(*text)));
  }
  return tags;
}

// The first non-empty value among the keys.
std::string first_of(const std::map<std::string, std::string>& tags,
                     std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const auto it = tags.find(rv::lower_ascii(key));
    // A blank value is passed over so that it cannot hide a later key: a blank QuickTime make
    // falls through to the Android manufacturer.
    if (it != tags.end() && !it->second.empty()) return it->second;
  }
  return {};
}

enum class Family { Mov, Matroska, WebM, Other };

Family family_of(std::string_view extension) {
  std::string ext = rv::lower_ascii(extension);
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  for (std::string_view mov : {"mp4", "mov", "m4v", "m4a", "3gp", "3g2"})
    if (ext == mov) return Family::Mov;
  if (ext == "mkv" || ext == "mka") return Family::Matroska;
  if (ext == "webm") return Family::WebM;
  return Family::Other;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "YYYY-MM-DDTHH:MM:SS" at the start of the text.
bool starts_with_date_time(std::string_view text) {
  constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:dd";
  // The length check keeps text[i] in range below. Whatever follows the first 19 characters is
  // ignored, so fractions and time zones pass.
  if (text.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == 'd' ? !is_digit(text[i]) : text[i] != pattern[i]) return false;
  }
  return true;
}

// What a kept entry is called in the texts for the user.
std::string label_of(std::string_view key) {
  if (key == KEY_RECORDED) return "recording date";
  if (key == KEY_LOCAL_DATE) return "local recording date";
  if (key == KEY_PLACE || key == KEY_LOCATION) return "recording place";
  return "device";
}

// "2021-07-04 15:30:00 UTC" for a UTC date of ffprobe's form; the text itself otherwise.
std::string shown_date(const std::string& recorded) {
  // The shape check must come first: it guarantees 19 characters, so back() and both substr calls
  // are valid even when the text could be empty.
  if (starts_with_date_time(recorded) && recorded.back() == 'Z')
    return recorded.substr(0, 10) + " " + recorded.substr(11, 8) + " UTC";
  return recorded;
}

}  // namespace

RecordingTags read_recording_tags(const json& raw_probe) {
  const auto tags = folded_format_tags(raw_probe);
  RecordingTags kept;
  kept.recorded = first_of(tags, {KEY_RECORDED});
  kept.local_date = first_of(tags, {KEY_LOCAL_DATE});
  kept.place = first_of(tags, {KEY_PLACE, KEY_LOCATION, "location-eng"});
  kept.make = first_of(tags, {KEY_MAKE, "com.android.manufacturer", "make"});
  kept.model = first_of(tags, {KEY_MODEL, "com.android.model", "model"});
  return kept;
}

RecordingTags recording_tags_of(const json& record) {
  const json* kept = rv::member_value(record, "recording_tags");
  return kept ? recording_tags_from(*kept) : RecordingTags{};
}

std::vector<MetadataEntry> recording_tag_entries(const RecordingTags& tags,
                                                 std::string_view extension) {
  const Family family = family_of(extension);
  std::vector<MetadataEntry> entries;
  if (family == Family::Other) return entries;
  const auto add = [&entries](std::string_view key, const std::string& value) {
    // An empty fact gives no entry, so the output check never demands a tag that the source
    // lacked.
    if (!value.empty()) entries.emplace_back(std::string(key), value);
  };
  if (family != Family::WebM) add(KEY_RECORDED, tags.recorded);
  add(KEY_LOCAL_DATE, tags.local_date);
  add(KEY_PLACE, tags.place);
  add(KEY_LOCATION, tags.place);
  add(KEY_MAKE, tags.make);
  add(KEY_MODEL, tags.model);
  return entries;
}

std::vector<std::string> recording_tag_args(const RecordingTags& tags, std::string_view extension) {
  const std::vector<MetadataEntry> entries = recording_tag_entries(tags, extension);
  std::vector<std::string> args;
  // The flag depends on the entries, not on the family alone: an mp4 with only a recording date
  // gets just its "creation_time" option, while one that also has a make gets the flag and the
  // three cleared fields.
  const bool quicktime_keys =
      family_of(extension) == Family::Mov &&
      std::any_of(entries.begin(), entries.end(), [](const MetadataEntry& entry) {
        return entry.first.rfind(QUICKTIME_PREFIX, 0) == 0;
      });
  if (quicktime_keys) {
    args.insert(args.end(), {"-movflags", "+use_metadata_tags"});
    for (const char* key : {"major_brand", "minor_version", "compatible_brands"})
      args.insert(args.end(), {"-metadata", std::string(key) + "="});
  }
  for (const auto& [key, value] : entries)
    args.insert(args.end(), {"-metadata", key + "=" + value});
  return args;
}

std::vector<std::string> recording_tag_problems(const std::vector<MetadataEntry>& entries,
                                                const json& output_probe) {
  const auto found = folded_format_tags(output_probe);
  std::vector<std::string> problems;
  for (const auto& [key, value] : entries) {
    const auto it = found.find(rv::lower_ascii(key));
    // A tag that is present but blank counts as lost. For the date, the first 19 characters must
    // also agree, so "2021-07-04T15:30:00.000000Z" satisfies "2021-07-04T15:30:00Z".
    bool kept = it != found.end() && !it->second.empty();
    // A container rewrites the date in its own form; it must still name the same second.
    if (kept && key == KEY_RECORDED && starts_with_date_time(value))
      kept = it->second.compare(0, 19, value, 0, 19) == 0;
    const std::string problem = "the " + label_of(key) + " was not kept";
    // The place is written under two keys, and make and model share one label, so the same text
    // can arise twice; the search keeps it once.
    if (!kept && std::find(problems.begin(), problems.end(), problem) == problems.end())
      problems.push_back(problem);
  }
  return problems;
}

std::string recording_tags_summary(const std::vector<MetadataEntry>& entries) {
  std::string recorded, local_date, place, make, model;
  // The "location" entry is passed over because it repeats the place. A WebM list holds no
  // "creation_time", so its summary shows no recording date.
  for (const auto& [key, value] : entries) {
    if (key == KEY_RECORDED) recorded = shown_date(value);
    if (key == KEY_LOCAL_DATE) local_date = value;
    if (key == KEY_PLACE) place = value;
    if (key == KEY_MAKE) make = value;
    if (key == KEY_MODEL) model = value;
  }
  std::vector<std::string> parts;
  if (!recorded.empty()) parts.push_back("recording date " + recorded);
  if (!local_date.empty()) parts.push_back("local date " + local_date);
  if (!place.empty()) parts.push_back("place " + place);
  const std::string device = make + (!make.empty() && !model.empty() ? " " : "") + model;
  if (!device.empty()) parts.push_back("device " + device);
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::optional<std::string> matroska_date_text(std::string_view recorded) {
  const std::string_view text = rv::trim(recorded);
  if (!starts_with_date_time(text) || text.back() != 'Z') return std::nullopt;
  // The 19th character is a digit and the last is "Z", so there are at least 20 characters and the
  // subtraction cannot wrap. "2021-07-04T15:30:00.250Z" has 24, which leaves the 4 characters
  // ".250".
  std::string_view rest = text.substr(19, text.size() - 20);  // between the seconds and the "Z"
  if (!rest.empty()) {
    if (rest.front() != '.' || rest.size() < 2) return std::nullopt;
    for (char c : rest.substr(1))
      if (!is_digit(c)) return std::nullopt;
  }
  // The fraction is cut off, not rounded, so the result names the same second.
  return std::string(text.substr(0, 19)) + "Z";
}

}  // namespace trevana
