// trevana-cli encode SRC... [--set ...] [--output-dir DIR]: encodes each file through the encode
// job, one after the other, with live progress on standard error; each output is checked and
// verified as in the queue, and the delete options move sources to the trash after outputs that
// were verified and proven whole. Ctrl+C stops the running encode (its ffmpeg is killed and its
// partial output removed) and ends the command.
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
#include "engine/encode_failure.h"
#include "engine/output_checks.h"
#include "engine/plan.h"
#include "engine/plan_values.h"
#include "engine/probe_prefetch.h"
#include "engine/source_cleanup.h"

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
  const nlohmann::ordered_json plan = snapshot_plan(core->settings);
  // The files of the command are what the queue's items are to the runner: a source or its folder
  // goes to the trash, when the plan asks, only after verified outputs (engine/source_cleanup.h).
  std::vector<CleanupSource> sources;
  for (const std::string& file : options.files) {
    CleanupSource source;
    source.src_path = file;
    source.delete_input_file = plan_values::boolean_or(&plan, "delete_input_file", false);
    source.delete_original = plan_values::boolean_or(&plan, "delete_original", false);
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
  std::thread worker([&] {
    for (size_t i = 0; i < options.files.size(); ++i) {
      current = i;
      const std::string& file = options.files[i];
      if (core->flags.force_stopping) break;
      const EncodeResult result = core->engine->encode_one_file(file, options.output_dir, &plan);
      // The one line that says what went wrong (the whole output is in the --verbose copy).
      FileOutcome outcome{file, "failed", first_meaningful_error_line(result.failure)};
      const std::string name = path_to_utf8(path_from_utf8(file).filename());
      if (result.is_skipped()) {
        outcome.status = "skipped";
        outcome.detail = result.skip_reason.value_or("");
      } else if (result.is_encoded()) {
        // A finished output must last as long as the plan says, as in the queue; then it is
        // verified, which reports and never fails the encode.
        const FinishedOutputCheck check = check_finished_output(*core->prober, core->ffmpeg_path,
                                                                path_from_utf8(file), result, plan);
        if (check.valid) {
          std::string checked = check.verification->text();
          if (!check.verification->verified) core->log("⚠️ Output of " + name + " " + checked);
          // Before a delete option acts on it, the output must prove itself whole.
          if (check.verification->verified && SourceCleanup::wants_proof(file, sources)) {
            const OutputProof proof = prove_finished_output(
                core->logs, *core->prober, core->ffmpeg_path, path_from_utf8(file), result, check,
                plan, [&] { return core->flags.force_stopping.load(); });
            sources[i].proof = proof.text();
            checked += ", " + proof.text();
          }
          outcome.status = "encoded";
          outcome.detail = *result.output_path + " (" + checked + ")";
          sources[i].verified_done = check.verification->verified;
          sources[i].output_path = *result.output_path;
        } else {
          std::error_code ec;
          std::filesystem::remove(path_from_utf8(*result.output_path), ec);
          outcome.detail = check.rejection.value_or("Output duration validation failed");
          core->log("❌ " + name + ": " + outcome.detail);
        }
      }
      if (outcome.status == "failed" && outcome.detail.empty()) outcome.detail = "Encode failed";
      outcomes.push_back(outcome);
      sources[i].settled = true;
      if (outcome.status == "encoded") core->source_cleanup->after_done(sources[i], sources);
      core->source_cleanup->after_outcome(file, sources, protected_folders);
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
