// trevana-cli run [--parallel N] [--max-retries N]: runs the saved queue to its end, as the
// window's Start does, with the live progress and the queue's remaining time on standard error.
// Ctrl+C once stops after the files being encoded (Stop After File); a second Ctrl+C force-stops
// (their ffmpeg is killed and the items fail). Exit status 0 when no item of this run failed and
// the queue did not stop for a storage or encoder problem, 1 otherwise, 2 on a usage error.
#include <charconv>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_manual.h"
#include "cli/commands.h"
#include "cli/interrupts.h"
#include "cli/queue_session.h"
#include "engine/run_flags.h"
#include "engine/settings.h"
#include "queue/queue_runner.h"

namespace trevana::cli {

namespace {

std::optional<long long> whole_number(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

int cmd_run(const std::vector<std::string>& args) {
  std::optional<long long> parallel;
  std::optional<long long> max_retries;
  bool verbose = false;
  auto usage_error = [](const std::string& message) {
    print_command_error("run", message + " (" + command_usage("run") + ")");
    return EXIT_USAGE;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> value;
    if (const auto equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    if (arg == "--verbose" && !value) {
      verbose = true;
    } else if (arg == "--parallel" || arg == "--max-retries") {
      if (!value) {
        if (i + 1 >= args.size()) return usage_error(arg + " needs a number");
        value = args[++i];
      }
      const auto number = whole_number(*value);
      const bool is_parallel = arg == "--parallel";
      const long long low = is_parallel ? 1 : 0;
      const long long high = is_parallel ? 8 : 10;
      if (!number || *number < low || *number > high) {
        return usage_error(arg + " takes a whole number from " + std::to_string(low) + " to " +
                           std::to_string(high) + ", not '" + *value + "'");
      }
      (is_parallel ? parallel : max_retries) = *number;
    } else {
      return usage_error("unexpected argument '" + args[i] + "'");
    }
  }

  QueueSession session;
  session.host.show_live_progress = true;
  if (auto error = open_queue_session(session, verbose)) {
    print_command_error("run", *error);
    return EXIT_FAILED;
  }
  AppCore& core = *session.core;
  QueueRunner& runner = *core.runner;
  // As the Parallel box of the window: the value is kept in the state file for later runs.
  if (parallel) core.settings.at(setting::concurrent_encodes).set(*parallel);
  runner.set_retry_limit_override(max_retries);

  install_interrupt_handler();
  if (!runner.start_queue_thread())
    return finish_queue_session(session, "run", core.queue.size() == 0 ? EXIT_OK : EXIT_FAILED);

  int seen_interrupts = 0;
  while (runner.runner_active()) {
    core.ui.wait_and_process(std::chrono::milliseconds(100));
    session.host.poll_progress(*core.progress);
    const int interrupts = interrupt_count();
    if (interrupts == seen_interrupts) continue;
    seen_interrupts = interrupts;
    if (interrupts == 1) {
      runner.soft_stop();
      std::fputs("Press Ctrl+C again to force stop.\n", stderr);
    } else if (core.flags.queue_running && !core.flags.force_stopping) {
      runner.force_stop_now();
    }
  }
  runner.wait_for_end();
  session.host.end_live_progress();

  std::set<long long> claimed;
  for (long long id : runner.claimed_ids()) claimed.insert(id);
  long long done = 0, skipped = 0, failed = 0, pending = 0;
  for (const QueueItem& item : core.queue.snapshot()) {
    if (item.status == ItemStatus::Pending) ++pending;
    if (!claimed.count(item.id)) continue;
    if (item.status == ItemStatus::Done) ++done;
    if (item.status == ItemStatus::Skipped) ++skipped;
    if (item.status == ItemStatus::Failed) ++failed;
  }
  std::fprintf(stderr, "This run: %lld done, %lld skipped, %lld failed; %lld item(s) pending.\n",
               done, skipped, failed, pending);
  return finish_queue_session(session, "run",
                              failed > 0 || runner.stopped_for_issue() ? EXIT_FAILED : EXIT_OK);
}

}  // namespace trevana::cli
