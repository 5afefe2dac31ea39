// Frame geometry: which way up a source is shown, its size on screen, and the output size for a
// target resolution and an orientation choice.
//
// The central rule: with preserve-aspect-ratio on, a target resolution is a bounding box that the
// source is fitted into, never enlarged, with both output sides even. Sizes are integers in pixels;
// rotations are integers in degrees, normalised to 0..359. Pure functions: safe on any thread.
// Probe records and stream objects may lack any key; a missing size counts as 0.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "policy/probe_record.h"

namespace trevana {

struct FrameSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// Reads a resolution setting: digits "x" digits ("1920x1080"; "×" and ":" count as "x") or one of
// the names 480p, 720p, 1080p, 1440p, 2160p, 4k, "4k / 2160p", 5k, 8k (trimmed, any case).
// "Original", "" and anything else (blanks inside, "1920x1080p", sides beyond the int range) give
// 0x0, which every caller reads as "keep the source size".
FrameSize parse_resolution_value(std::string_view resolution);

// Fits width x height into the box without ever enlarging it. Each side is scaled, rounded to the
// nearest even value (ties of the half go to even), capped at the smaller of the source side and
// the box side made even, and kept at 2 or more. A size with a side <= 0, or no box, comes back as
// given.
FrameSize fit_within_source(int width, int height, std::optional<FrameSize> box);

// The size at which a probe record's source is shown, side by side: display_width (else width,
// else 0) and display_height (else height, else 0); a side that is not positive counts as absent.
FrameSize record_display_size(const ProbeRecord& probe_record);

// Output size of an encode. The source size is the record's display size when both display sides
// are positive, else its coded width/height. A resolution that parses to a side <= 0 keeps the
// source size; otherwise preserve_aspect_ratio fits the source into the box, and without it the box
// is returned exactly (the one way to enlarge or change the aspect ratio).
FrameSize resolve_target_dimensions(const ProbeRecord& probe_record, std::string_view resolution,
                                    bool preserve_aspect_ratio = true);

// Truncates towards zero and reduces modulo 360 into 0..359 (-90 -> 270). Non-finite input -> 0.
int normalize_rotation(double rotation);

// Nothing for null, "" or "none"; a number, or a text that reads whole as a real number, is
// truncated and normalised; anything else (unreadable text, booleans, objects) gives nothing.
std::optional<int> parse_rotation_value(const nlohmann::ordered_json& value);

// Rotation of a video stream object from ffprobe, taking the first that parses of: tags.rotate;
// "rotation"; the "rotation" of each mapping in "side_data_list"; the number after "rotation of"
// in the first non-empty "displaymatrix" / "display_matrix" / "Display Matrix" text (looked for on
// the stream, then on its side-data entries). Signs are kept (a side-data -90 gives 270). 0 when
// none is found or the argument is not a mapping.
int read_rotation_from_video_stream(const nlohmann::ordered_json& stream);

// Coded size to display size: swapped when the normalised rotation is 90 or 270.
FrameSize compute_display_dimensions(int width, int height, int rotation);

// The ffmpeg filter that turns a frame the right way up for a (normalised) rotation, read as a
// "rotate" tag is meant (clockwise): 90 -> "transpose=1", 180 -> "transpose=1,transpose=1",
// 270 -> "transpose=2"; nothing otherwise.
std::optional<std::string> rotation_filter_for(int rotation);

// True when the record's side data holds a display matrix (an entry of type "Display Matrix", or
// one with a display-matrix text), which ffmpeg's automatic rotation applies on decoding.
bool has_display_matrix(const ProbeRecord& probe_record);

// How a command that re-encodes the video shows a source the same way up as players do.
//
// ffmpeg's automatic rotation turns the pictures by the source's display matrix and then writes no
// matrix into the output; with "-noautorotate" it copies the matrix instead, and a player turns the
// already turned pictures a second time. It ignores a "rotate" tag, which ffprobe still reports
// where a container keeps one. So:
//   - a source with a display matrix is left to ffmpeg: no "-noautorotate" and no filter;
//   - any other rotation (a tag) is turned by `filter` under "-noautorotate".
// A turned output is shown upright as it is, so it must not keep the source's "rotate" tag either:
// `drop_rotate_tag` is set for every rotated source.
struct RotationHandling {
  bool automatic = false;             // ffmpeg applies the display matrix itself
  std::optional<std::string> filter;  // rotation_filter_for the record's rotation, else nothing
  bool drop_rotate_tag = false;
};
RotationHandling rotation_handling_for(const ProbeRecord& probe_record);

// What the sides of an encoded picture must be multiples of. Chroma subsampling stores one colour
// sample for a block of pixels: 4:2:0 for 2x2 (both sides even), 4:2:2 for 2x1 (an even width);
// 4:4:4, RGB and grey pictures take any size.
struct SideMultiples {
  int width = 1;
  int height = 1;
  friend bool operator==(const SideMultiples&, const SideMultiples&) = default;
};
inline constexpr SideMultiples ANY_SIDES{1, 1};
inline constexpr SideMultiples EVEN_SIDES{2, 2};

// The multiples for pictures of an ffmpeg pixel format: "444", RGB ("rgb", "bgr", "gbr", "argb",
// ...), grey ("gray", "ya"), palette and mono formats take any size; "422" needs an even width;
// everything else, unknown and empty names included, counts as 4:2:0.
SideMultiples side_multiples_for_pix_fmt(std::string_view pix_fmt);

// The nearest size not above `size` whose sides are multiples of `multiples`: a side that does not
// divide loses what is left over (one pixel for an odd side under 4:2:0), never going below one
// multiple. Sides of 0 or less come back unchanged.
FrameSize align_down(FrameSize size, SideMultiples multiples);

// A sample aspect ratio as ffprobe writes it ("8:9", also "8/9"), or nothing for an absent,
// unknown ("0:1", "N/A") or unreadable one.
struct SampleAspectRatio {
  int num = 1;
  int den = 1;
  friend bool operator==(const SampleAspectRatio&, const SampleAspectRatio&) = default;
};
std::optional<SampleAspectRatio> parse_sample_aspect_ratio(std::string_view text);

// The sample aspect ratio of the pictures as shown: a turn by 90 or 270 degrees swaps it.
SampleAspectRatio shown_sample_aspect_ratio(SampleAspectRatio coded, int rotation);

// Output size, as "{width}x{height}", for a resolution setting (nullopt means "Original") and an
// orientation ("Landscape", "Portrait"; "Auto" and anything else change nothing).
// "Original" (exactly, case-sensitive) gives the display size whatever the orientation. Otherwise a
// resolution that does not parse is returned unchanged; a parsed box is swapped to the requested
// orientation (a square box counts as landscape), and the display size is fitted into it (with
// preserve_aspect_ratio) or the box is taken as it is. Odd sides are reduced by 1.
std::string apply_orientation_to_resolution(std::optional<std::string_view> resolution,
                                            std::string_view orientation,
                                            const ProbeRecord& probe_record,
                                            bool preserve_aspect_ratio = true);

}  // namespace trevana
