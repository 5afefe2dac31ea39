// trevana-cli encode SRC... [--set ...] [--output-dir DIR]: encodes each file through the item
// pipeline the queue runner uses (queue/item_pipeline.h), one after the other, with live progress
// on standard error: each output is checked and verified as in the queue, and the delete options
// move sources to the trash after outputs that were verified and proven whole. Ctrl+C stops the
// running encode (its ffmpeg is killed and its partial output removed) and ends the command.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/text_util.h"
#include "cli/cli_host.h"
#include "cli/cli_manual.h"
#include "cli/commands.h"
#include "cli/encode_options.h"
#include "cli/interrupts.h"
#include "core/app_core.h"
#include "engine/encode_plan.h"
#include "engine/probe_prefetch.h"
#include "engine/source_cleanup.h"
#include "queue/item_pipeline.h"

namespace trevana::cli {

namespace {

struct FileOutcome {
  std::string file;
  std::string status;  // "encoded", "skipped", "failed"
  std::string detail;
};

}  // namespace

int cmd_encode(const std::vector<std::string>& args) {
  const std::string usage_text = command_usage("encode");
  const char* usage = usage_text.c_str();
  EncodeOptions options;
  if (auto error = parse_encode_options(args, options, /*accept_preview=*/false)) {
    std::fprintf(stderr, "trevana-cli encode: %s (%s)\n", error->c_str(), usage);
    return EXIT_USAGE;
  }
  CliHost host;
  host.show_live_progress = true;
  host.verbose = options.verbose;
  std::unique_ptr<AppCore> core;
  try {
    core = std::make_unique<AppCore>(host);
  } catch (const StartupError& e) {
    std::fprintf(stderr, "trevana-cli encode: %s\n", e.what());
    return EXIT_FAILED;
  }
  if (auto problem = apply_settings_options(*core, options.settings)) {
    std::fprintf(stderr, "trevana-cli encode: %s\n", problem->message.c_str());
    return problem->usage ? EXIT_USAGE : EXIT_FAILED;
  }
  install_interrupt_handler();

  // Every file encodes with the plan of the settings as given on the command line.
  const EncodePlan plan = EncodePlan::snapshot(core->settings);
  const SharedItemPlan shared_plan = ItemPlan::holding(plan);
  // The files of the command are what the queue's items are to the runner: a source or its folder
  // goes to the trash, when the plan asks, only after verified outputs (engine/source_cleanup.h).
  std::vector<CleanupSource> sources;
  for (const std::string& file : options.files) {
    CleanupSource source;
    source.src_path = file;
    source.delete_input_file = plan.delete_input_file;
    source.delete_original = plan.delete_original;
    sources.push_back(std::move(source));
  }
  std::vector<ProtectedFolder> protected_folders;
  if (!options.output_dir.empty())
    protected_folders.push_back({path_from_utf8(options.output_dir), "the output folder"});
  if (!sources.empty() && (sources[0].delete_input_file || sources[0].delete_original))
    core->log(
        SourceCleanup::start_notice(sources[0].delete_input_file, sources[0].delete_original));

  std::vector<FileOutcome> outcomes;
  std::atomic<bool> finished{false};
  // As in a queue run, each file's source is probed while the output of the one before it is
  // checked.
  std::atomic<size_t> current{0};
  core->probe_prefetch->set_next_source([&]() -> std::optional<std::filesystem::path> {
    const size_t next = current.load() + 1;
    if (core->flags.force_stopping || next >= options.files.size()) return std::nullopt;
    return path_from_utf8(options.files[next]);
  });
  // The command's files are the clean-up's sources; `current` is the one being encoded.
  CleanupContext cleanup;
  cleanup.snapshot = [&] { return CleanupSnapshot{sources, current.load()}; };
  cleanup.protected_folders = [&] { return protected_folders; };
  std::thread worker([&] {
    for (size_t i = 0; i < options.files.size(); ++i) {
      current = i;
      const std::string& file = options.files[i];
      if (core->flags.force_stopping) break;
      ItemRequest request;
      request.src_path = file;
      request.destination = options.output_dir;
      request.plan = shared_plan;
      const ItemOutcome item = core->item_pipeline->run(request, cleanup);
      FileOutcome outcome{file, "failed", item.error};
      if (item.kind == ItemOutcomeKind::skipped) {
        outcome.status = "skipped";
        outcome.detail = item.skip_reason.value_or("");
      } else if (item.is_done()) {
        outcome.status = "encoded";
        std::string checked = item.verification;
        if (item.proof) checked += ", " + *item.proof;
        outcome.detail = *item.output_path + " (" + checked + ")";
        sources[i].verified_done = item.verified;
        sources[i].output_path = item.output_path;
        sources[i].proof = item.proof;
      }
      outcomes.push_back(outcome);
      sources[i].settled = true;
      core->item_pipeline->clean_up_sources(file, item.is_done(), cleanup);
    }
    finished = true;
    core->ui.run_on_ui_thread([] {});  // wake the loop below
  });

  int seen_interrupts = 0;
  while (!finished) {
    core->ui.wait_and_process(std::chrono::milliseconds(100));
    host.poll_progress(*core->progress);
    if (interrupt_count() != seen_interrupts) {
      seen_interrupts = interrupt_count();
      if (seen_interrupts == 1) std::fputs("\nStopping: killing ffmpeg...\n", stderr);
      core->flags.force_stopping = true;
    }
  }
  worker.join();
  core->probe_prefetch->set_next_source({});
  core->ui.process_ui_tasks();
  host.end_live_progress();

  bool all_ok = outcomes.size() == options.files.size();
  for (const auto& o : outcomes) {
    std::fprintf(stderr, "%s: %s%s%s\n", o.file.c_str(), o.status.c_str(),
                 o.detail.empty() ? "" : " - ", o.detail.c_str());
    all_ok = all_ok && o.status != "failed";
  }
  if (outcomes.size() < options.files.size())
    std::fprintf(stderr, "Stopped before %zu file(s).\n", options.files.size() - outcomes.size());
  return all_ok ? EXIT_OK : EXIT_FAILED;
}

}  // namespace trevana::cli
