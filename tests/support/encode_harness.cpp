/*
 * Runs an encode job on a worker thread while the calling thread serves the UI queue in slices of
 * 20 ms, so a worker that waits for that queue can go on. The outcome comes back through a future
 * that is polled, not joined, for the same reason. The other functions read /proc to find child
 * processes and tell whether they are stopped, and lay out a folder that looks like an
 * installation.
 */
#include "support/encode_harness.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/process.h"
#include "app/text_util.h"
#include "support/test_env.h"

namespace trevana::test {

using namespace std::chrono_literals;

// The strings and the plan are copied into the task, but the core is captured by reference and
// must outlive the run.
EncodeJobRun::EncodeJobRun(AppCore& core, const std::string& src, const std::string& dest,
                           nlohmann::ordered_json plan)
    : core_(&core), future_(std::async(std::launch::async, [&core, src, dest, plan] {
        EncodeJobOutcome o;
        const AttemptPlan attempt{ItemPlan::from_json(plan)};
        o.result = core.engine->encode_one_file(src, dest, &attempt);
        o.failure = o.result.failure;
        return o;
      })) {}

EncodeJobRun::~EncodeJobRun() {
  // A future that was moved from or already consumed by finish() is not valid, and polling it
  // would be undefined.
  if (!future_.valid()) return;
  if (!ready()) core_->flags.force_stopping = true;
  while (!ready()) core_->ui.wait_and_process(20ms);
}

bool EncodeJobRun::ready() const { return future_.wait_for(0s) == std::future_status::ready; }

EncodeJobOutcome EncodeJobRun::finish(std::chrono::seconds limit) {
  // On a timeout the future stays valid, so the destructor still force-stops the job and waits for
  // it.
  if (!serve_ui_until(
          *core_, [&] { return ready(); }, limit))
    return {};
  return future_.get();
}

long wait_for_child_with(AppCore& core, const std::string& part, std::chrono::seconds limit) {
  long pid = 0;
  serve_ui_until(
      core,
      [&] {
        // With several matches the last pid listed wins; with none, pid stays 0 and the wait goes
        // on.
        for (long p : running_child_pids()) {
          if (proc_cmdline(p).find(part) != std::string::npos) pid = p;
        }
        return pid != 0;
      },
      limit);
  return pid;
}

std::string proc_cmdline(long pid) {
  // A process that ends while it is read makes the read fail (ESRCH), which the stream reports
  // as an exception: such a process has no command line any more.
  try {
    std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
    return std::string((std::istreambuf_iterator<char>(cmd)), {});
  } catch (const std::exception&) {
    return {};
  }
}

char proc_state(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content;
  std::getline(stat, content);
  // The process name stands in parentheses and may itself hold ')', so the last one counts: in "12
  // (a) b) S 1" the state is two places after it, 'S'.
  const auto close = content.rfind(')');
  return close == std::string::npos || close + 2 >= content.size() ? '?' : content[close + 2];
}

bool group_stopped(long pid) {
  const char state = proc_state(pid);
  if (state == 'T') return true;
  if (state != 'D') return false;
  const std::string id = std::to_string(pid);
  std::ifstream list("/proc/" + id + "/task/" + id + "/children");
  bool any = false;
  for (long child = 0; list >> child;) {
    // One child that is not stopped settles the answer; without children the result is false.
    if (proc_state(child) != 'T') return false;
    any = true;
  }
  return any;
}

void lay_out_ai_install(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  ::setenv("TREVANA_STANDIN_FFMPEG", ffmpeg_path().c_str(), 1);
  fs::create_symlink(ffmpeg_path(), folder / "ffmpeg");
  fs::create_symlink(ffprobe_path(), folder / "ffprobe");
  const fs::path engine = folder / "ai_engines" / "RealESRGAN" / "linux";
  fs::create_directories(engine);
  fs::copy_file(tools_dir() / "ai_upscaler_standin.py", engine / "realesrgan-ncnn-vulkan");
  fs::permissions(engine / "realesrgan-ncnn-vulkan", fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace trevana::test
