/*
 * Answers questions about an encoder name from two constant tables, one of encoders and one of the
 * families they point to. A lookup first wants an exact encoder row; if there is none, it searches
 * the name for family markers or codec substrings. The lists for a system or a hardware target are
 * the encoder table filtered in its own order. The choice for a source applies up to two
 * replacements, the second working on the result of the first. Nothing is modified at run time, so
 * returned spans, pointers and views stay valid.
 */
#include "policy/encoder_table.h"

#include <algorithm>
#include <array>

#include "policy/quality_presets.h"
#include "policy/record_values.h"

namespace trevana {

namespace {

using record_values::folded;

constexpr std::string_view X26X_SPEEDS[] = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                            "medium",    "slow",      "slower",   "veryslow"};
constexpr std::string_view NVENC_SPEEDS[] = {"Auto", "P1", "P2", "P3", "P4", "P5", "P6", "P7"};
// Runs from slowest to fastest, the opposite of X26X_SPEEDS, so an index says nothing about speed
// across families.
constexpr std::string_view QSV_SPEEDS[] = {"veryslow", "slower", "slow",    "medium",
                                           "fast",     "faster", "veryfast"};
constexpr std::string_view VAAPI_SPEEDS[] = {"Auto"};
constexpr std::string_view AMF_SPEEDS[] = {"speed", "balanced", "quality"};
constexpr std::string_view VIDEOTOOLBOX_SPEEDS[] = {"medium"};

// clang-format off
constexpr std::array<EncoderFamilyRow, 7> FAMILIES = {{
    // family                      marker          hw     target        speeds               speed source                  automatic speed                 factors                  VAAPI  10-bit         tuning cuda   device
    {EncoderFamily::Nvenc,        "nvenc",        true,  "Nvidia GPU", NVENC_SPEEDS,        SpeedSource::Fixed,           AutomaticSpeed::QualityPreset,  NVENC_SPEED_MULTIPLIERS, false, "p010le",      true,  true,  false},
    {EncoderFamily::Software,     "",             false, "",           X26X_SPEEDS,         SpeedSource::Fixed,           AutomaticSpeed::Medium,         X265_SPEED_MULTIPLIERS,  false, "yuv420p10le", false, false, false},
    {EncoderFamily::Qsv,          "qsv",          true,  "Intel GPU",  QSV_SPEEDS,          SpeedSource::ReportedRated,   AutomaticSpeed::Medium,         QSV_SPEED_MULTIPLIERS,   false, "yuv420p10le", false, false, false},
    {EncoderFamily::Vaapi,        "vaapi",        true,  "AMD GPU",    VAAPI_SPEEDS,        SpeedSource::Reported,        AutomaticSpeed::None,           {},                      true,  "yuv420p10le", false, false, true},
    {EncoderFamily::Amf,          "amf",          true,  "AMD GPU",    AMF_SPEEDS,          SpeedSource::FixedPerEncoder, AutomaticSpeed::None,           {},                      false, "yuv420p10le", false, false, false},
    {EncoderFamily::VideoToolbox, "videotoolbox", true,  "",           VIDEOTOOLBOX_SPEEDS, SpeedSource::FixedPerEncoder, AutomaticSpeed::None,           {},                      false, "yuv420p10le", false, false, false},
    {EncoderFamily::Other,        "",             false, "",           {},                  SpeedSource::FixedPerEncoder, AutomaticSpeed::None,           {},                      false, "yuv420p10le", false, false, false},
}};

// In the order of the Encoder setting's choices: each system's list is this order filtered.
constexpr std::array<EncoderRow, 12> ENCODERS = {{
    // name                 family                        codec              systems                 HEVC sibling         source chroma  x265 params
    {"libx264",            EncoderFamily::Software,     VideoCodec::H264, ON_ALL,                 "libx265",           true,          false},
    {"libx265",            EncoderFamily::Software,     VideoCodec::Hevc, ON_ALL,                 "",                  false,         true},
    {"h264_nvenc",         EncoderFamily::Nvenc,        VideoCodec::H264, ON_WINDOWS | ON_LINUX,  "hevc_nvenc",        false,         false},
    {"hevc_nvenc",         EncoderFamily::Nvenc,        VideoCodec::Hevc, ON_WINDOWS | ON_LINUX,  "",                  false,         false},
    {"h264_vaapi",         EncoderFamily::Vaapi,        VideoCodec::H264, ON_LINUX,               "hevc_vaapi",        false,         false},
    {"hevc_vaapi",         EncoderFamily::Vaapi,        VideoCodec::Hevc, ON_LINUX,               "",                  false,         false},
    {"h264_qsv",           EncoderFamily::Qsv,          VideoCodec::H264, ON_WINDOWS | ON_LINUX,  "hevc_qsv",          false,         false},
    {"hevc_qsv",           EncoderFamily::Qsv,          VideoCodec::Hevc, ON_WINDOWS | ON_LINUX,  "",                  false,         false},
    {"h264_amf",           EncoderFamily::Amf,          VideoCodec::H264, ON_WINDOWS,             "hevc_amf",          false,         false},
    {"hevc_amf",           EncoderFamily::Amf,          VideoCodec::Hevc, ON_WINDOWS,             "",                  false,         false},
    {"h264_videotoolbox",  EncoderFamily::VideoToolbox, VideoCodec::H264, ON_MAC,                 "hevc_videotoolbox", false,         false},
    {"hevc_videotoolbox",  EncoderFamily::VideoToolbox, VideoCodec::Hevc, ON_MAC,                 "",                  false,         false},
}};
// clang-format on

unsigned system_bit(OsKind os) {
  switch (os) {
    case OsKind::Windows:
      return ON_WINDOWS;
    case OsKind::Linux:
      return ON_LINUX;
    case OsKind::Mac:
      return ON_MAC;
  }
  // Reached only for a value outside the three cases, which then counts as Linux.
  return ON_LINUX;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::span<const EncoderRow> encoder_table() { return ENCODERS; }

std::span<const EncoderFamilyRow> encoder_family_table() { return FAMILIES; }

// Table names are stored in lower case, so folding the argument alone is enough: " HEVC_NVENC "
// finds "hevc_nvenc".
const EncoderRow* find_encoder(std::string_view encoder) {
  const std::string name = folded(encoder);
  for (const EncoderRow& row : ENCODERS)
    if (row.name == name) return &row;
  return nullptr;
}

const EncoderFamilyRow& family_row(EncoderFamily family) {
  for (const EncoderFamilyRow& row : FAMILIES)
    if (row.family == family) return row;
  // Relies on Other being the last row of FAMILIES; a new family has to go before it.
  return FAMILIES.back();
}

const EncoderFamilyRow& family_row_of(std::string_view encoder) {
  if (const EncoderRow* known = find_encoder(encoder)) return family_row(known->family);
  // Markers in table order, so that "nvenc" wins over "qsv" in any name.
  const std::string name = folded(encoder);
  // Rows without a marker must be skipped, because an empty string is found in every name and the
  // Software row would claim whatever is not NVENC. As a result "libx264rgb", which has no table
  // row and no marker, ends up in Other and not in Software.
  for (const EncoderFamilyRow& row : FAMILIES)
    if (!row.marker.empty() && contains(name, row.marker)) return row;
  return family_row(EncoderFamily::Other);
}

EncoderFamily encoder_family(std::string_view encoder) { return family_row_of(encoder).family; }

bool is_hardware_encoder_name(std::string_view encoder) { return family_row_of(encoder).hardware; }

bool is_h264_encoder_name(std::string_view encoder) {
  // A known row decides by its codec alone; the substring tests serve unknown names, such as
  // "libx264rgb", which matches through "x264".
  if (const EncoderRow* row = find_encoder(encoder)) return row->codec == VideoCodec::H264;
  const std::string name = folded(encoder);
  return contains(name, "h264") || contains(name, "avc") || contains(name, "x264");
}

bool is_hevc_encoder_name(std::string_view encoder) {
  if (const EncoderRow* row = find_encoder(encoder)) return row->codec == VideoCodec::Hevc;
  // Lower-casing without trimming is enough here, since surrounding white space cannot change the
  // result of a substring search.
  const std::string name = record_values::lower_ascii(encoder);
  return contains(name, "hevc") || contains(name, "265");
}

std::vector<std::string> encoder_names_for(OsKind os) {
  std::vector<std::string> names;
  // A row is listed when its mask shares a bit with the system: ON_WINDOWS | ON_LINUX is 3, so it
  // passes for Linux (3 & 2 = 2) but not for Mac (3 & 4 = 0).
  for (const EncoderRow& row : ENCODERS)
    if ((row.systems & system_bit(os)) != 0) names.emplace_back(row.name);
  return names;
}

bool hardware_target_decodes_on_gpu(std::string_view hardware_target) {
  // The empty target is refused because several families store "" for "no target". The search goes
  // on past a matching row without the flag, since two families can share a target, as VAAPI and
  // AMF do.
  for (const EncoderFamilyRow& row : FAMILIES)
    if (!hardware_target.empty() && row.hardware_target == hardware_target && row.cuda_decode_scale)
      return true;
  return false;
}

std::vector<std::string_view> encoders_of_target(std::string_view hardware_target, OsKind os) {
  std::vector<std::string_view> names;
  for (const EncoderRow& row : ENCODERS) {
    // "AMD GPU" matches both VAAPI and AMF, and the system mask separates them: Linux gets the two
    // VAAPI encoders, Windows the two AMF ones. An empty target is not refused here and selects
    // the families without a target, so on a Mac it yields the libx264, libx265 and VideoToolbox
    // rows.
    if (family_row(row.family).hardware_target == hardware_target &&
        (row.systems & system_bit(os)) != 0)
      names.push_back(row.name);
  }
  return names;
}

EncoderForSource encoder_for_source(std::string_view encoder, bool needs_ten_bit,
                                    long long bit_depth) {
  EncoderForSource result;
  result.encoder = std::string(encoder);
  if (needs_ten_bit) {
    // Exact names only: a name the table does not know is left as the user chose it.
    for (const EncoderRow& row : ENCODERS) {
      if (row.name == encoder && !row.hevc_sibling.empty()) {
        // Both fields are set, so the caller can tell a replacement from an unchanged name:
        // "h264_nvenc" gives "hevc_nvenc" in each.
        result.encoder = result.hevc_sibling = std::string(row.hevc_sibling);
        break;
      }
    }
  }
  // Tests the encoder chosen so far, not the argument. For a 12-bit source that needs ten bits,
  // "h264_nvenc" first becomes "hevc_nvenc" and then "libx265" at "slow", while hevc_sibling still
  // says "hevc_nvenc". "libx264" has already become "libx265" by this point, so deep_colour stays
  // false and no speed is set. A depth of exactly 10 does not enter this branch.
  if (bit_depth > 10 && result.encoder != DEEP_COLOUR_ENCODER) {
    result.encoder = std::string(DEEP_COLOUR_ENCODER);
    result.deep_colour = true;
    result.speed = std::string(DEEP_COLOUR_SPEED);
  }
  return result;
}

}  // namespace trevana
