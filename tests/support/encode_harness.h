// Running encode jobs from a test the way the queue runs them: on a worker thread, with the test
// thread serving the UI queue (the engine logs through it and waits for it).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "core/app_core.h"
#include "engine/encode_job.h"

namespace trevana::test {

struct EncodeJobOutcome {
  EncodeResult result;
  std::string failure;  // the result's failure text
};

// A job running on its own thread. A job still running when it goes out of scope (a test body
// that ended early on a failed assertion or an exception) is force-stopped while the UI queue is
// served: its worker may be waiting for the UI thread, and a plain join would hang the test instead
// of reporting the failure.
class EncodeJobRun {
 public:
  EncodeJobRun(AppCore& core, const std::string& src, const std::string& dest,
               nlohmann::ordered_json plan);
  EncodeJobRun(EncodeJobRun&&) = default;
  ~EncodeJobRun();

  bool ready() const;
  // Serves the UI queue until the job ends (at most `limit`); a failed assertion and an empty
  // outcome when it does not.
  EncodeJobOutcome finish(std::chrono::seconds limit = std::chrono::seconds(300));

 private:
  AppCore* core_;
  std::future<EncodeJobOutcome> future_;
};

// Lays out a test installation folder: links to the real ffmpeg and ffprobe, and the AI upscaler
// stand-in where the program looks for the engine (TREVANA_STANDIN_FFMPEG tells it which ffmpeg
// to use).
void lay_out_ai_install(const std::filesystem::path& folder);

// Serves the UI queue until `done` holds, at most `limit`; false (and a failed expectation) when
// the time ran out.
template <class Pred>
bool serve_ui_until(AppCore& core, Pred done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < until)
    core.ui.wait_and_process(std::chrono::milliseconds(20));
  core.ui.process_ui_tasks();
  const bool ok = done();
  EXPECT_TRUE(ok) << "timed out";
  return ok;
}

// A running child of this program whose command line contains `part`, waited for while the UI
// queue is served; 0 when none came within `limit`.
long wait_for_child_with(AppCore& core, const std::string& part,
                         std::chrono::seconds limit = std::chrono::seconds(120));

// The command line of a process as /proc has it (arguments separated by NUL), "" once it ended.
std::string proc_cmdline(long pid);

// The one-letter state of a process from /proc ('T' stopped, 'Z' zombie ...), '?' when unknown.
char proc_state(long pid);

// Whether a stop sent to a process's group has taken hold of it: it is stopped itself, or it is a
// shell caught waiting for a child it started with vfork (state 'D') and every child it has is
// stopped.
bool group_stopped(long pid);

}  // namespace trevana::test
