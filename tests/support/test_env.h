// Test environment: temporary folders, the build's installation folder and its tools, and small
// media files generated with the real ffmpeg.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/process.h"

namespace trevana::test {

namespace fs = std::filesystem;

// A fresh folder removed (with its content) at the end of the scope.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "trevana_test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The installation folder the build lays out (programs, ffmpeg/ffprobe/ffplay, data files).
fs::path install_dir();
fs::path ffmpeg_path();
fs::path ffprobe_path();
// tests/tools (stand-ins for tools that cannot be installed here) and tests/fixtures.
fs::path tools_dir();
fs::path fixtures_dir();

// Runs ffmpeg with "-y -hide_banner -loglevel error" and the given arguments; fails the current
// test (ADD_FAILURE) and returns false when it does not succeed.
bool run_ffmpeg(const std::vector<std::string>& args);

// Writes a text file (binary mode, exactly the given bytes), creating missing parent folders.
void write_file(const fs::path& path, const std::string& content);
std::string read_file(const fs::path& path);

// Names in a folder that start with "." (hidden partial outputs, base files, workspaces); none for a
// folder that cannot be read.
std::vector<std::string> hidden_entries(const fs::path& folder);

// The share (0 to 1) of pixels whose grey level differs by more than 48 between the pictures two
// media files show at `seconds` (-1, and a failed expectation, when either cannot be read or the
// sizes differ). `scratch` is a folder for the decoded pictures.
double changed_pixel_share(const fs::path& a, const fs::path& b, double seconds,
                           const fs::path& scratch);

// Generated sources, made once per test program in a shared folder and reused by every test.
// Each returns the path of the clip (a failing generation fails the test that asked for it).
namespace media {
fs::path sdr_h264_aac(int width = 320, int height = 240, double seconds = 2.0);
fs::path hdr10_hevc();        // 10-bit HEVC, BT.2020/PQ, mastering display + content light level
fs::path hlg_hevc();          // 10-bit HEVC, BT.2020/HLG
fs::path rotated_h264();      // 320x240 with a display matrix of 90 degrees
fs::path audio_only();        // AAC in .m4a
fs::path subtitles_chapters_mkv();  // H.264 + 2 audio tracks (stereo, 5.1) + 2 text subtitles + chapters
fs::path not_media();          // a file that is not media at all
fs::path pgs_subtitles_mkv();  // H.264 + AAC + an image-based (PGS) and a text (SubRip) subtitle
fs::path h264_10bit();         // 10-bit H.264 (High 10) with AAC
fs::path sdr_h264_long(double seconds, int width = 320, int height = 240);  // for pause/stop tests
// 320x240 H.264 in .mp4 whose video track carries a display matrix of 90 degrees, written through
// the "rotate" stream tag, which ffmpeg builds without "-display_rotation" (before 6.0) understand.
// 320x240 10-bit BT.2020/PQ HEVC (static mastering metadata) with AAC in .mkv, 25 fps, 1 s, whose
// every picture carries real HDR10+ (ST 2094-40) metadata: ffprobe classifies it "hdr10_plus".
fs::path hdr10plus_hevc();
// The same pictures with a Dolby Vision RPU of the given source profile in front of each, in the
// form of the dovi_tool stand-in (tools/dovi_tool_standin.py). ffprobe cannot see it: tests give
// the stage a Dolby Vision probe record themselves.
fs::path dolby_vision_standin_hevc(int profile);
// 160x96 H.264 + AAC, 1 s at 10 fps: black pictures whose top-left quadrant (as coded) is white,
// so that four pixels tell which way up a picture is shown. `rotation` (90, 180, 270) is carried
// by a display matrix (kind "matrix": .mp4, the way phones write it) or by a "rotate" tag alone
// (kind "tag": .mkv written by mkvmerge, since ffmpeg turns that tag into a matrix).
fs::path marked_rotated(const std::string& kind, int rotation);
}  // namespace media

}  // namespace trevana::test
