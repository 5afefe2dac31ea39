// Shared set-up of the dynamic-HDR pipeline tests: an installation folder in a temporary folder
// with the real ffmpeg/ffprobe and the test stand-ins of hdr10plus_tool and dovi_tool in its
// "hdr_tools" folder, found the way the program finds the real tools; mkvmerge is the real one
// on the search path. Work runs on a worker thread while the test thread serves the UI queue.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/process.h"
#include "app/text_util.h"
#include "core/app_core.h"
#include "engine/media_probe.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana::test {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class DynamicHdrTest : public ::testing::Test {
 protected:
  TempDir config{"trevana_cfg"};
  TempDir install{"trevana_hdr_install"};
  TempDir work{"trevana_hdr_work"};
  RecordingHost host;
  std::unique_ptr<AppCore> core;

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ::unsetenv("TREVANA_STANDIN_FAIL");
    ::unsetenv("TREVANA_STANDIN_BROKEN");
    fs::create_symlink(ffmpeg_path(), install / "ffmpeg");
    fs::create_symlink(ffprobe_path(), install / "ffprobe");
    install_tool("hdr10plus_tool", "hdr10plus_tool_standin.py");
    install_tool("dovi_tool", "dovi_tool_standin.py");
    core = std::make_unique<AppCore>(host, AppCore::Options{install.path()});
  }
  void TearDown() override {
    core.reset();
    ::unsetenv("TREVANA_STANDIN_FAIL");
    ::unsetenv("TREVANA_STANDIN_BROKEN");
  }

  void install_tool(const std::string& name, const std::string& standin) {
    fs::create_directories(install / "hdr_tools");
    fs::create_symlink(tools_dir() / standin, install / "hdr_tools" / name);
  }

  // Runs `work_fn` on a worker thread (the status log waits for the UI thread) and returns its
  // result.
  template <class Fn>
  auto on_worker(Fn work_fn) {
    auto job = std::async(std::launch::async, [&] { return work_fn(); });
    const auto until = std::chrono::steady_clock::now() + 300s;
    while (job.wait_for(0s) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until)
      core->ui.wait_and_process(20ms);
    core->ui.process_ui_tasks();
    return job.get();
  }

  json probe(const fs::path& file) { return core->prober->ffprobe_info(file).to_json(); }

  bool logged(const std::string& part) const { return count_logged(part) > 0; }
  int count_logged(const std::string& part) const {
    int n = 0;
    for (const auto& line : host.status_lines) n += line.find(part) != std::string::npos;
    return n;
  }

  // Runs a command to its end; its standard output, or a test failure.
  static std::string run_ok(const std::vector<std::string>& argv) {
    RunOptions options;
    options.process.stderr_mode = StderrMode::Separate;
    options.timeout = std::chrono::minutes(2);
    const ProcessResult r = run_process(argv, options);
    EXPECT_TRUE(r.ok()) << argv[0] << ": " << r.start_error << r.error_output;
    return r.output;
  }

  // The video stream of a media file as an Annex B file in `work`.
  fs::path annexb_of(const fs::path& media) {
    const fs::path out = work / (media.filename().string() + ".annexb.hevc");
    run_ok({ffmpeg_path().string(), "-y", "-v", "error", "-i", media.string(), "-map", "0:v:0",
            "-c:v", "copy", "-bsf:v", "hevc_mp4toannexb", "-f", "hevc", out.string()});
    return out;
  }

  // The per-picture metadata a stand-in finds in a media file: HDR10+ payloads (hex) in stream
  // order, or Dolby Vision RPU records.
  std::vector<std::string> hdr10plus_payloads(const fs::path& media) {
    const fs::path json_file = work / (media.filename().string() + ".json");
    run_ok({"python3", (tools_dir() / "hdr10plus_tool_standin.py").string(), "extract",
            annexb_of(media).string(), "-o", json_file.string()});
    const json document = json::parse(read_file(json_file));
    std::vector<std::string> payloads;
    for (const auto& scene : document["SceneInfo"])
      payloads.push_back(scene["T35"].get<std::string>());
    return payloads;
  }
  std::vector<std::string> dovi_records(const fs::path& media) {
    const fs::path rpu = work / (media.filename().string() + ".rpu");
    run_ok({"python3", (tools_dir() / "dovi_tool_standin.py").string(), "extract-rpu", "-i",
            annexb_of(media).string(), "-o", rpu.string()});
    std::vector<std::string> lines = split(read_file(rpu), '\n');
    lines.erase(lines.begin());  // header
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  // Presentation times of the decoded video pictures, in output order.
  static std::vector<double> picture_times(const fs::path& media) {
    const std::string text =
        run_ok({ffprobe_path().string(), "-v", "error", "-select_streams", "v:0", "-show_entries",
                "frame=pts_time", "-of", "csv=p=0", media.string()});
    std::vector<double> times;
    for (const std::string& line : split(text, '\n'))
      if (!trim(line).empty()) times.push_back(std::stod(line));
    return times;
  }
};

}  // namespace trevana::test
