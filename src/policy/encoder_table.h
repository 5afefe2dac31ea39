// The encoders the program knows, one row each, and the families they belong to.
//
// Every rule that depends on the encoder reads these tables: the Encoder setting's choices, the
// named video presets, the start-up encoder check, the speed choices and factors, the codec
// arguments, the picture size and the encoder upgrades for deep-colour and HDR sources. Adding an
// encoder is one EncoderRow (plus a family row and its argument pieces for a new family).
//
// A name that is not in the table (an old state file, a hand-edited plan) is still sorted into a
// family by the family's marker ("nvenc", "qsv", ...) and into a codec by its name, so the rules
// keep working for it. Names are compared trimmed and lower-cased.
//
// Constant tables and pure functions: safe on any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/constants.h"

namespace trevana {

enum class EncoderFamily { Nvenc, Software, Qsv, Vaapi, Amf, VideoToolbox, Other };

enum class VideoCodec { H264, Hevc };

// Bitrate-efficiency compensation for an effective encoder speed: faster presets get factors above
// 1, slower ones below 1. The quality plan multiplies its target bitrate by the factor.
struct SpeedFactor {
  std::string_view speed;
  double factor;
};

// The speed "Auto" stands for.
enum class AutomaticSpeed {
  None,           // no "-preset": the encoder's own default
  Medium,         // "medium"
  QualityPreset,  // the quality preset's NVENC speed ("Balanced" for a name that is no preset)
};

// Where the speed choices come from.
enum class SpeedSource {
  Fixed,           // the family's fixed list
  ReportedRated,   // the names of the family's factor table that ffmpeg reports, else "medium"
  Reported,        // what ffmpeg reports (VAAPI: the standard three, else every name, else "Auto")
  FixedPerEncoder  // the fixed list for the family's own encoders, "medium" for other names
};

struct EncoderFamilyRow {
  EncoderFamily family;
  // Sorts a name that is not in the encoder table into the family ("" = only table rows belong).
  std::string_view marker;
  bool hardware;
  // The Hardware Target setting's value for the family; "" for none.
  std::string_view hardware_target;
  std::span<const std::string_view> speeds;  // fixed speed choices, in display order
  SpeedSource speed_source;
  AutomaticSpeed automatic_speed;
  std::span<const SpeedFactor> speed_factors;  // empty: every speed counts 1.0
  bool reported_speed_factors;       // the factors live in the run-time VAAPI table instead
  std::string_view ten_bit_pix_fmt;  // "-pix_fmt" of a 10-bit HEVC encode
  bool quality_preset_tuning;        // a named quality preset adds the family's rate-control tuning
  bool cuda_decode_scale;            // may decode and scale on the GPU (CUDA)
  bool needs_render_device;          // needs the render device and an upload of the frames (VAAPI)
};

// Which systems list an encoder among the Encoder setting's choices.
enum SystemMask : unsigned { ON_WINDOWS = 1, ON_LINUX = 2, ON_MAC = 4, ON_ALL = 7 };

struct EncoderRow {
  std::string_view name;  // ffmpeg's name, as the Encoder setting stores it
  EncoderFamily family;
  VideoCodec codec;
  unsigned systems;  // SystemMask bits
  // An H.264 encoder's HEVC sibling of the same family, which keeps 10-bit and HDR signals.
  std::string_view hevc_sibling;
  // Given no pixel format, so it keeps the chroma layout of the frames it gets (libx264).
  bool keeps_source_chroma;
  // Writes the colour description and static HDR metadata into its own headers (libx265).
  bool writes_x265_params;
};

// In the order of the Encoder setting's choices.
std::span<const EncoderRow> encoder_table();
// Nvenc, Software, Qsv, Vaapi, Amf, VideoToolbox, Other: the order in which markers are tried.
std::span<const EncoderFamilyRow> encoder_family_table();

// The row of that name (trimmed, lower-cased), or nullptr.
const EncoderRow* find_encoder(std::string_view encoder);
// The family row of a name: its table row's family, else the first family (in table order) whose
// marker it contains, else Other.
const EncoderFamilyRow& family_row_of(std::string_view encoder);
const EncoderFamilyRow& family_row(EncoderFamily family);

// Sorts an ffmpeg encoder name ("hevc_nvenc", "libx265", ...) into its family. The tests are made
// on the trimmed, lower-cased name in this precedence: contains "nvenc"; equals "libx264" or
// "libx265"; contains "qsv"; "vaapi"; "amf"; "videotoolbox". Anything else is Other.
EncoderFamily encoder_family(std::string_view encoder);

// True when the trimmed, lower-cased name contains "nvenc", "qsv", "vaapi", "amf" or
// "videotoolbox". Everything else, the software encoders included, is not hardware.
bool is_hardware_encoder_name(std::string_view encoder);

// True when the encoder takes the H.264 column of the automatic tables: a table row of that codec;
// another name containing "h264", "avc" or "x264".
bool is_h264_encoder_name(std::string_view encoder);

// True for encoders that get "-pix_fmt"/"-profile:v": a table row of that codec; another name
// containing "hevc" or "265".
bool is_hevc_encoder_name(std::string_view encoder);

// The Encoder setting's choices on a system, in table order.
std::vector<std::string> encoder_names_for(OsKind os);

// True when a family of the Hardware Target may decode and scale on the GPU (CUDA): choosing the
// target turns "gpu_decode_scale" on.
bool hardware_target_decodes_on_gpu(std::string_view hardware_target);

// The encoders of a Hardware Target ("Nvidia GPU", ...) offered on a system, in table order
// (H.264 first).
std::vector<std::string_view> encoders_of_target(std::string_view hardware_target, OsKind os);

// The encoder an encode really uses for a source. A source that needs at least 10 bits (HDR,
// more than 8 bits, forced 10-bit or SDR expansion) moves an H.264 encoder to its HEVC sibling;
// a source above 10 bits moves any encoder but libx265 to libx265 at the speed "slow".
struct EncoderForSource {
  std::string encoder;               // the encoder to use
  std::string hevc_sibling;          // set when the H.264 encoder was replaced by its sibling
  bool deep_colour = false;          // set when libx265 replaced the encoder for a >10-bit source
  std::optional<std::string> speed;  // the speed that goes with the replacement, if any
};
inline constexpr std::string_view DEEP_COLOUR_ENCODER = "libx265";
inline constexpr std::string_view DEEP_COLOUR_SPEED = "slow";
EncoderForSource encoder_for_source(std::string_view encoder, bool needs_ten_bit,
                                    long long bit_depth);

}  // namespace trevana
