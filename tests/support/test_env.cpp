/*
 * Gives tests temporary folders, file helpers, paths to the tools and a set of small media clips.
 * Clips are produced on demand by ffmpeg, partly with mkvmerge and a Python script, and stay in a
 * media folder of the build tree for later runs. Producers write under a name holding the process
 * id and rename the result into place, while one mutex keeps the threads of a process apart.
 * Failed commands are recorded as test failures, and the clip's path is returned even then.
 */
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "app/text_util.h"

namespace trevana::test {

// The name joins prefix, process id, a counter and a random number, as in "x_1234_0_56789", so
// parallel processes and several folders within one process stay apart.
TempDir::TempDir(const std::string& prefix) {
  static std::atomic<int> counter{0};
  std::random_device rd;
  for (;;) {
    path_ = fs::temp_directory_path() /
            (prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
             std::to_string(rd() % 100000));
    std::error_code ec;
    // True only when the folder was newly made, so one left by an earlier run is not taken over;
    // the loop then tries another name.
    if (fs::create_directories(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away its own rights to the folder, which would block the removal. The
  // error codes keep the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// The install, tools and fixtures roots come from macros and are fixed at compile time; both
// ffmpeg programs are looked up under the install root.
fs::path install_dir() { return TREVANA_TEST_INSTALL_DIR; }
fs::path ffmpeg_path() { return install_dir() / "ffmpeg"; }
fs::path ffprobe_path() { return install_dir() / "ffprobe"; }
fs::path tools_dir() { return TREVANA_TEST_TOOLS_DIR; }
fs::path fixtures_dir() { return TREVANA_TEST_FIXTURES_DIR; }

namespace {

// Runs a command for a fixture; a failed expectation with its output when it fails.
bool run_tool_ok(const std::vector<std::string>& argv) {
  RunOptions options;
  // Fixtures may need real encoding, hence the generous limit.
  options.timeout = std::chrono::minutes(5);
  const ProcessResult r = run_process(argv, options);
  if (!r.ok()) {
    std::string command;
    for (const auto& a : argv) command += a + " ";
    ADD_FAILURE() << "command failed (" << r.exit_code << "): " << command << "\n"
                  << r.start_error << r.output;
    return false;
  }
  return true;
}

}  // namespace

bool run_ffmpeg(const std::vector<std::string>& args) {
  // Without -y ffmpeg would ask before replacing a file. The log level leaves just the errors for
  // the failure message.
  std::vector<std::string> argv = {ffmpeg_path().string(), "-y", "-hide_banner", "-loglevel",
                                   "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool_ok(argv);
}

void write_file(const fs::path& path, const std::string& content) {
  std::error_code ec;
  // A bare file name has no parent to create. Existing content is replaced, not appended to.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string read_file(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> hidden_entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that is missing or cannot be read gives an empty list instead of
  // an exception.
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind('.', 0) == 0) names.push_back(e.path().filename());
  return names;
}

// Decodes one frame of each file at the given time to raw grey, one byte per pixel, so the same
// index means the same pixel in both. The result runs from 0 to 1: 768 changed pixels in a 320x240
// frame (76800 bytes) give 0.01. It is -1, with a failed expectation, when a frame is empty or the
// sizes differ.
double changed_pixel_share(const fs::path& a, const fs::path& b, double seconds,
                           const fs::path& scratch) {
  const auto picture = [&](const fs::path& file, const char* name) {
    const fs::path raw = scratch / name;
    run_ffmpeg({"-ss", std::to_string(seconds), "-i", path_to_utf8(file), "-frames:v", "1", "-f",
                "rawvideo", "-pix_fmt", "gray", path_to_utf8(raw)});
    return read_file(raw);
  };
  const std::string x = picture(a, "frame_a.gray"), y = picture(b, "frame_b.gray");
  EXPECT_TRUE(!x.empty() && x.size() == y.size()) << x.size() << " vs " << y.size();
  if (x.empty() || x.size() != y.size()) return -1;
  // Encoding noise moves a pixel by a few levels; drawn text or a painted area by far more.
  size_t changed = 0;
  // The casts matter where char is signed: levels 200 and 10 differ by 190, but as signed values
  // they would be -56 and 10, only 66 apart. A difference of exactly 48 still counts as unchanged.
  for (size_t i = 0; i < x.size(); ++i)
    if (std::abs(static_cast<unsigned char>(x[i]) - static_cast<unsigned char>(y[i])) > 48)
      ++changed;
  return static_cast<double>(changed) / static_cast<double>(x.size());
}

namespace media {

namespace {

// Clips are cached in the build tree and shared by every test process: each is generated under a
// private name and renamed into place, so parallel test runs never see a half-written clip.
const fs::path& media_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::path(TREVANA_TEST_BINARY_DIR) / "media";
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Not recursive: a function that holds it must not call make_once, so clips it builds on are made
// before it locks.
std::mutex media_mutex;

// Returns the cached clip if there is one, otherwise runs ffmpeg with the output path added as the
// last argument. An existing file is returned without comparing the arguments, so the name must
// reflect whatever varies between calls, and changed arguments take effect only under a new name
// or after the old clip is deleted.
fs::path make_once(const std::string& name, const std::vector<std::string>& args) {
  std::lock_guard lock(media_mutex);
  const fs::path path = media_dir() / name;
  if (fs::exists(path)) return path;
  // The clip's name comes last, as in "partial_1234_hdr10.mkv", because ffmpeg picks the container
  // by the extension.
  const fs::path partial =
      media_dir() / ("partial_" + std::to_string(::getpid()) + "_" + name);
  std::vector<std::string> full = args;
  full.push_back(partial.string());
  // Both names are in the same folder, so the rename is atomic. If another process finished first,
  // its clip is simply replaced by an equivalent one.
  if (run_ffmpeg(full)) fs::rename(partial, path);
  std::error_code ec;
  // After a successful rename there is nothing left under this name; after a failed run this
  // clears the unfinished output.
  fs::remove(partial, ec);
  return path;
}

std::string num(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Colour coordinates are in steps of 0.00002 and luminance in steps of 0.0001 cd/m2, so
// WP(15635,16450) is about 0.3127, 0.3290 and L(10000000,1) is 1000 down to 0.0001. There is no
// colon at the end; callers add one before further options.
const std::string kMasteringParams =
    "hdr-opt=1:repeat-headers=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:"
    "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):"
    "max-cll=1000,400";

}  // namespace

// Size and duration are part of the name, so each combination is a clip of its own: 320, 240 and
// 1.0 give "sdr_320x240_1.mp4".
fs::path sdr_h264_aac(int width, int height, double seconds) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return make_once("sdr_" + size + "_" + num(seconds) + ".mp4",
                   {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + num(seconds),
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + num(seconds),
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    "-b:a", "96k", "-shortest"});
}

// The colour description is given twice: the x265 parameters write it into the video stream, the
// -color options tell ffmpeg.
fs::path hdr10_hevc() {
  return make_once("hdr10.mkv",
                   {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-c:v",
                    "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
                    kMasteringParams + ":log-level=error", "-color_primaries", "bt2020",
                    "-color_trc", "smpte2084", "-colorspace", "bt2020nc"});
}

// Uses the same wide colour space as the HDR10 clip but another transfer curve, and passes no
// mastering display or light level values.
fs::path hlg_hevc() {
  return make_once("hlg.mkv",
                   {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-c:v",
                    "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
                    "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc:log-level=error",
                    "-color_primaries", "bt2020", "-color_trc", "arib-std-b67", "-colorspace",
                    "bt2020nc"});
}

fs::path rotated_h264() {
  // ffmpeg 5.1 has no -display_rotation; the stream's rotate tag becomes a display matrix.
  const fs::path plain = sdr_h264_aac(320, 240, 1.0);
  // The streams are copied, so the stored picture stays 320x240 and only the rotation mark differs
  // from the plain clip.
  return make_once("rotated.mp4",
                   {"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
}

// The picture is 160x96 and black, with a white box of 80x48 in the top left quarter. Having just
// one marked corner makes every quarter turn distinguishable. The kind "matrix" gives an MP4
// marked through ffmpeg; other kinds give a Matroska file with a rotate tag.
fs::path marked_rotated(const std::string& kind, int rotation) {
  const fs::path plain = make_once(
      "marked.mp4",
      {"-f", "lavfi", "-i",
       "color=c=black:s=160x96:r=10:d=1,drawbox=x=0:y=0:w=80:h=48:color=white:t=fill", "-f",
       "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "libx264",
       "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-shortest"});
  const std::string degrees = std::to_string(rotation);
  // This branch has to return before the lock below, since make_once takes the same mutex.
  if (kind == "matrix")
    return make_once("marked_matrix_" + degrees + ".mp4",
                     {"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + degrees});
  // The tagged file comes from mkvmerge, not ffmpeg, so the check, the private name and the rename
  // of make_once are repeated here.
  std::lock_guard lock(media_mutex);
  const fs::path path = media_dir() / ("marked_tag_" + degrees + ".mkv");
  if (fs::exists(path)) return path;
  const std::string prefix = "partial_" + std::to_string(::getpid()) + "_";
  const fs::path tags = media_dir() / (prefix + degrees + "_tags.xml");
  const fs::path partial = media_dir() / (prefix + path.filename().string());
  write_file(tags,
             "<?xml version=\"1.0\"?>\n<Tags><Tag><Targets><TrackUID>1</TrackUID></Targets>"
             "<Simple><Name>rotate</Name><String>" +
                 degrees + "</String></Simple></Tag></Tags>\n");
  // The 0 before the tag file is the track the tags belong to, here the video.
  if (run_tool_ok({"mkvmerge", "-q", "-o", partial.string(), "--tags", "0:" + tags.string(),
                   plain.string()}))
    fs::rename(partial, path);
  std::error_code ec;
  fs::remove(partial, ec);
  fs::remove(tags, ec);
  return path;
}

fs::path audio_only() {
  return make_once("audio_only.m4a", {"-f", "lavfi", "-i",
                                      "sine=frequency=330:sample_rate=44100:duration=2", "-c:a",
                                      "aac", "-b:a", "64k"});
}

// Inputs count from 0: picture, two tones, the same subtitle file twice, then the chapters as
// input 5. The second tone is encoded with six channels and the tracks get different languages, so
// a test can tell them apart.
fs::path subtitles_chapters_mkv() {
  const std::string tag = std::to_string(::getpid());
  const fs::path srt = media_dir() / ("subs_" + tag + ".srt");
  const fs::path meta = media_dir() / ("chapters_" + tag + ".txt");
  {
    // The lock is limited to this block because make_once below takes the same mutex.
    std::lock_guard lock(media_mutex);
    write_file(srt, "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> 00:00:02,000\nWorld\n");
    // With a time base of 1/1000 the values are milliseconds: two chapters of one second each,
    // filling the 2 s clip.
    write_file(meta,
               ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n");
  }
  const fs::path clip = make_once(
      "subs_chapters.mkv",
      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=48000:duration=2", "-f", "lavfi", "-i",
       "sine=frequency=220:sample_rate=48000:duration=2", "-i", srt.string(), "-i", srt.string(),
       "-f", "ffmetadata", "-i", meta.string(), "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map",
       "3:s", "-map", "4:s", "-map_chapters", "5", "-c:v", "libx264", "-preset", "ultrafast",
       "-c:a", "aac", "-ac:a:1", "6", "-c:s", "srt", "-metadata:s:a:0", "language=eng",
       "-metadata:s:a:1", "language=ger", "-metadata:s:s:0", "language=eng", "-metadata:s:s:1",
       "language=fre"});
  std::error_code ec;
  // The inputs are removed only after ffmpeg has read them. They are also written and removed when
  // the clip was already cached.
  fs::remove(srt, ec);
  fs::remove(meta, ec);
  return clip;
}

fs::path not_media() {
  std::lock_guard lock(media_mutex);
  const fs::path path = media_dir() / "not_media.mp4";
  if (!fs::exists(path)) {
    const fs::path partial = media_dir() / ("partial_" + std::to_string(::getpid()) + "_not_media.mp4");
    // The extension claims a video but the content is plain text, so a reader has to look inside
    // to notice.
    write_file(partial, "this is not a video file at all\n");
    fs::rename(partial, path);
  }
  return path;
}


namespace {

// Writes the high byte first: 320 (0x0140) becomes 01 40.
void put16(std::string& out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

// The high half goes first here too: 135000 (0x00020F58) becomes 00 02 0F 58.
void put32(std::string& out, unsigned long v) {
  put16(out, static_cast<unsigned>((v >> 16) & 0xFFFF));
  put16(out, static_cast<unsigned>(v & 0xFFFF));
}

// One PGS segment: "PG", presentation and decoding time stamps (90 kHz), type, size, payload.
void segment(std::string& out, unsigned long pts, unsigned char type, const std::string& payload) {
  out += "PG";
  put32(out, pts);
  put32(out, 0);
  out += static_cast<char>(type);
  // The size field has 16 bits, so a payload must stay below 65536 bytes. The header before it is
  // 13 bytes long.
  put16(out, static_cast<unsigned>(payload.size()));
  out += payload;
}

// A Blu-ray (PGS) subtitle stream with one small bitmap shown from 0.1 s to 1.5 s.
std::string pgs_stream(int video_width, int video_height) {
  std::string sup;
  const int w = 16, h = 4;
  // Builds the segment that says what is on screen: 11 bytes, plus 8 that place the bitmap when
  // there is one. Without an object it describes an empty screen, which is how the subtitle is
  // taken away.
  auto composition = [&](unsigned composition_number, bool with_object) {
    std::string pcs;
    put16(pcs, static_cast<unsigned>(video_width));
    put16(pcs, static_cast<unsigned>(video_height));
    pcs += '\x10';  // frame rate
    put16(pcs, composition_number);
    pcs += with_object ? '\x80' : '\x00';  // epoch start / normal
    // Appending a char adds a real zero byte; a string literal "\x00" would add nothing.
    pcs += '\x00';  // palette update
    pcs += '\x00';  // palette id
    pcs += static_cast<char>(with_object ? 1 : 0);
    if (with_object) {
      put16(pcs, 0);  // object id
      pcs += '\x00';  // window id
      pcs += '\x00';  // not cropped
      // The bitmap's position must agree with the window below, which also starts at 20, 20 and is
      // exactly as large as the bitmap.
      put16(pcs, 20);
      put16(pcs, 20);
    }
    return pcs;
  };
  std::string wds;
  wds += '\x01';
  wds += '\x00';
  put16(wds, 20);
  put16(wds, 20);
  put16(wds, w);
  put16(wds, h);
  // The length is given because the constructor would otherwise stop at the first zero byte.
  std::string pds = std::string("\x00\x00", 2);
  pds += std::string("\x01\xEB\x80\x80\xFF", 5);  // entry 1: white, opaque
  std::string rle;
  for (int line = 0; line < h; ++line) {
    rle += std::string("\x00", 1);
    // The run length shares its byte with flag bits and has six of them, so w must stay below 64.
    // For w = 16 the byte is 0x90, and a whole line is 00 90 01 00 00.
    rle += static_cast<char>(0x80 | w);  // w pixels of colour 1
    rle += '\x01';
    rle += std::string("\x00\x00", 2);  // end of line
  }
  std::string ods;
  put16(ods, 0);
  ods += '\x00';
  ods += '\xC0';  // first and last fragment
  // The length also covers the width and height fields that follow it: four lines of 5 bytes plus
  // 4 make 24, stored as 00 00 18.
  const unsigned long length = rle.size() + 4;
  ods += static_cast<char>((length >> 16) & 0xFF);
  put16(ods, static_cast<unsigned>(length & 0xFFFF));
  put16(ods, w);
  put16(ods, h);
  ods += rle;

  // Segments that share a time stamp form one display set, opened by its composition and closed by
  // the empty 0x80 segment. The first set brings palette and bitmap; the second, at 135000 / 90000
  // = 1.5 s, needs neither because it shows nothing.
  segment(sup, 9000, 0x16, composition(0, true));
  segment(sup, 9000, 0x17, wds);
  segment(sup, 9000, 0x14, pds);
  segment(sup, 9000, 0x15, ods);
  segment(sup, 9000, 0x80, "");
  segment(sup, 135000, 0x16, composition(1, false));
  segment(sup, 135000, 0x17, wds);
  segment(sup, 135000, 0x80, "");
  return sup;
}

}  // namespace

fs::path pgs_subtitles_mkv() {
  const std::string tag = std::to_string(::getpid());
  const fs::path sup = media_dir() / ("pgs_" + tag + ".sup");
  const fs::path srt = media_dir() / ("pgs_text_" + tag + ".srt");
  // The size matches the picture generated below, so the subtitle's coordinates fit the video.
  write_file(sup, pgs_stream(320, 240));
  write_file(srt, "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n");
  // The bitmap track is copied unchanged and the text track is stored as SRT, giving one subtitle
  // track of each sort in that order.
  const fs::path clip = make_once(
      "pgs_subs.mkv",
      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=48000:duration=2", "-i", sup.string(), "-i", srt.string(),
       "-map", "0:v", "-map", "1:a", "-map", "2:s", "-map", "3:s", "-c:v", "libx264", "-preset",
       "ultrafast", "-c:a", "aac", "-c:s:0", "copy", "-c:s:1", "srt"});
  std::error_code ec;
  fs::remove(sup, ec);
  fs::remove(srt, ec);
  return clip;
}

// Ten bits per sample without HDR colour options, so bit depth and HDR can be tested separately.
fs::path h264_10bit() {
  return make_once("h264_10bit.mp4",
                   {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f", "lavfi",
                    "-i", "sine=duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                    "yuv420p10le", "-c:a", "aac", "-shortest"});
}

// Has no audio track, and its "long_" prefix keeps it apart from the clips with sound of the same
// size and duration.
fs::path sdr_h264_long(double seconds, int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return make_once("long_" + size + "_" + num(seconds) + ".mp4",
                   {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + num(seconds),
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

namespace {

// 10-bit BT.2020/PQ HEVC pictures (static mastering metadata), 25 fps, 1 s, as an Annex B stream.
fs::path hdr_picture_stream() {
  // The format is forced to a bare HEVC stream without a container, as the marking script takes it
  // as input.
  return make_once("hdr10_pictures.hevc",
                   {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-c:v",
                    "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
                    kMasteringParams + ":log-level=error", "-color_primaries", "bt2020",
                    "-color_trc", "smpte2084", "-colorspace", "bt2020nc", "-f", "hevc"});
}

fs::path tone_1s() {
  return make_once("tone_1s.m4a", {"-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", "aac",
                                   "-b:a", "96k"});
}

// The HDR picture stream with dynamic metadata added by tools/make_dynamic_hdr_source.py, muxed
// with a tone by mkvmerge (which, unlike ffmpeg, gives a bare HEVC stream with B-frames correct
// presentation times).
fs::path dynamic_hdr_source(const std::string& name, const std::vector<std::string>& marking) {
  // Both inputs are made before the lock is taken, because make_once locks the same mutex.
  const fs::path pictures = hdr_picture_stream();
  const fs::path audio = tone_1s();
  std::lock_guard lock(media_mutex);
  const fs::path path = media_dir() / name;
  if (fs::exists(path)) return path;
  const std::string prefix = "partial_" + std::to_string(::getpid()) + "_";
  const fs::path marked = media_dir() / (prefix + name + ".hevc");
  const fs::path partial = media_dir() / (prefix + name);
  std::vector<std::string> mark = {"python3",
                                   (tools_dir() / "make_dynamic_hdr_source.py").string()};
  // The script's arguments are the marking first, then the input, then the output.
  mark.insert(mark.end(), marking.begin(), marking.end());
  mark.push_back(pictures.string());
  mark.push_back(marked.string());
  // Muxing runs only if marking succeeded. A bare stream carries no container timing, so the frame
  // rate is stated and must match the 25 fps the pictures were made with.
  if (run_tool_ok(mark) && run_tool_ok({"mkvmerge", "-q", "-o", partial.string(),
                                        "--default-duration", "0:25fps", marked.string(),
                                        audio.string()}))
    fs::rename(partial, path);
  std::error_code ec;
  fs::remove(partial, ec);
  fs::remove(marked, ec);
  return path;
}

}  // namespace

fs::path hdr10plus_hevc() { return dynamic_hdr_source("hdr10plus.mkv", {"hdr10plus"}); }

// The profile goes into both the file name and the script's arguments: 5 gives
// "dolby_vision_p5.mkv" made with "dovi 5", so profiles do not share a cached clip.
fs::path dolby_vision_standin_hevc(int profile) {
  return dynamic_hdr_source("dolby_vision_p" + std::to_string(profile) + ".mkv",
                            {"dovi", std::to_string(profile)});
}

}  // namespace media

}  // namespace trevana::test
