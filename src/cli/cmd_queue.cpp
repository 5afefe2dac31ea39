// The queue commands of trevana-cli that build and inspect the saved queue:
//   add PATH... [--set ...] [--preview FILE] files as Pick Files adds them, folders as Batch Folder
//   list [--json], details ID [--text]       read-only views of the saved queue
//   retry-failed, force-run ID..., remove ID... [--yes], clear [--yes]
// Removing several items and clearing ask first, as in the window: "--yes" answers the question,
// a terminal is asked, and without either the answer is "no".
// They work on the same state file as the window. Standard output carries results (the new items
// of `add`, the listing, the JSON); status lines and errors go to standard error.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/text_util.h"
#include "cli/cli_manual.h"
#include "cli/commands.h"
#include "cli/queue_session.h"
#include "cli/settings_args.h"
#include "engine/output_proof.h"
#include "engine/output_verification.h"
#include "engine/settings.h"
#include "queue/item_verification.h"
#include "queue/queue_operations.h"
#include "views/details_report.h"

namespace trevana::cli {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

void print_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string json_text(const json& value) {
  return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Separates --verbose and "--" from the other arguments; an unknown option is an error.
// `yes`, when given, takes "--yes" (or "-y"): the answer to the command's question.
std::optional<std::string> take_plain_args(const std::vector<std::string>& args,
                                           std::vector<std::string>& plain, bool& verbose,
                                           bool* yes = nullptr) {
  bool options_done = false;
  for (const std::string& arg : args) {
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--verbose") {
      verbose = true;
    } else if (!options_done && yes && (arg == "--yes" || arg == "-y")) {
      *yes = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return "unknown option '" + arg + "'";
    } else {
      plain.push_back(arg);
    }
  }
  return std::nullopt;
}

// The commands that change the queue by item identifiers.
// `asks`: the operation may ask a question first (Remove of several items), which "--yes" answers.
int change_items(const std::string& command, const std::vector<std::string>& args,
                 void (QueueOperations::*operation)(const std::vector<long long>&),
                 bool asks = false) {
  const std::string usage = command_usage(command);
  std::vector<std::string> plain;
  bool verbose = false;
  bool yes = false;
  if (auto error = take_plain_args(args, plain, verbose, asks ? &yes : nullptr)) {
    print_command_error(command, *error + " (" + usage + ")");
    return EXIT_USAGE;
  }
  std::vector<long long> ids;
  if (auto error = parse_item_ids(plain, ids)) {
    print_command_error(command, *error + " (" + usage + ")");
    return EXIT_USAGE;
  }
  if (ids.empty()) {
    print_command_error(command, "no queue item ID given (" + usage + ")");
    return EXIT_USAGE;
  }
  QueueSession session;
  if (auto error = open_queue_session(session, verbose)) {
    print_command_error(command, *error);
    return EXIT_FAILED;
  }
  session.host.answer_yes = yes;
  AppCore& core = *session.core;
  std::vector<long long> known;
  int status = EXIT_OK;
  for (long long id : ids) {
    if (core.queue.get(id)) {
      known.push_back(id);
    } else {
      print_command_error(command, "no queue item with ID " + std::to_string(id));
      status = EXIT_FAILED;
    }
  }
  if (!known.empty()) ((*core.operations).*operation)(known);
  core.operations->wait_for_operation();
  // A question answered "no" leaves the items as they were: the command did not do its work.
  if (asks && std::any_of(known.begin(), known.end(),
                          [&](long long id) { return core.queue.get(id).has_value(); }))
    status = EXIT_FAILED;
  return finish_queue_session(session, command, status);
}

}  // namespace

int cmd_add(const std::vector<std::string>& args) {
  const std::string command = "add";
  const std::string usage = command_usage(command);
  std::vector<std::string> rest = args;
  SettingsOptions settings_options;
  if (auto error = take_settings_options(rest, settings_options, /*accept_preview=*/true)) {
    print_command_error(command, *error + " (" + usage + ")");
    return EXIT_USAGE;
  }
  std::vector<std::string> paths;
  bool verbose = false;
  if (auto error = take_plain_args(rest, paths, verbose)) {
    print_command_error(command, *error + " (" + usage + ")");
    return EXIT_USAGE;
  }
  if (paths.empty()) {
    print_command_error(command, "no file or folder given (" + usage + ")");
    return EXIT_USAGE;
  }
  // The options are tried on a core that never touches the saved queue first, so that a bad one
  // changes nothing (a Default Output given before it would otherwise be saved already).
  {
    CliHost scratch_host;
    scratch_host.verbose = verbose;
    try {
      AppCore scratch(scratch_host);
      if (auto problem = apply_settings_options(scratch, settings_options)) {
        print_command_error(command, problem->message + (problem->usage ? " (" + usage + ")" : ""));
        return problem->usage ? EXIT_USAGE : EXIT_FAILED;
      }
    } catch (const StartupError& e) {
      print_command_error(command, e.what());
      return EXIT_FAILED;
    }
  }

  for (const std::string& path : paths) {
    std::error_code ec;
    if (!is_well_formed_utf8(path_to_utf8(fs::absolute(path_from_utf8(path), ec)))) {
      print_command_error(command, "the name " + utf8_with_replacement(path) +
                                       " is not valid UTF-8; the queue stores names as UTF-8, so "
                                       "rename it to add it (nothing was added)");
      return EXIT_FAILED;
    }
    if (!fs::exists(path_from_utf8(path), ec)) {
      print_command_error(command, "no such file or folder: " + path + " (nothing was added)");
      return EXIT_FAILED;
    }
  }

  QueueSession session;
  if (auto error = open_queue_session(session, verbose)) {
    print_command_error(command, *error);
    return EXIT_FAILED;
  }
  AppCore& core = *session.core;
  // The plan comes from the settings as the window has them after its start-up (the restore has
  // set the Default Output and the concurrency limit), with the options applied as window changes.
  if (auto problem = apply_settings_options(core, settings_options)) {
    print_command_error(command, problem->message);
    return problem->usage ? EXIT_USAGE : EXIT_FAILED;
  }

  int status = EXIT_OK;
  const long long first_new_id = core.queue.next_id();
  std::vector<std::string> files;
  // Named files are added as picked by hand (whatever their names, when ffprobe reads them as
  // videos); one the add refuses fails the command. In a folder, the walk's choices are no
  // failure.
  auto add_files = [&] {
    if (files.empty()) return;
    core.operations->queue_add_files(files);
    core.operations->wait_for_operation();
    const std::optional<AddReport> report = core.operations->last_add_report();
    if (!report || report->refused() > 0) status = EXIT_FAILED;
    files.clear();
  };
  for (const std::string& path : paths) {
    std::error_code ec;
    if (fs::is_directory(path_from_utf8(path), ec)) {
      add_files();
      core.operations->queue_add_folder(path);
      core.operations->wait_for_operation();
    } else {
      files.push_back(path);
    }
  }
  add_files();
  for (const QueueItem& item : core.queue.snapshot())
    if (item.id >= first_new_id) print_out(std::to_string(item.id) + "\t" + item.src_path + "\n");
  return finish_queue_session(session, command, status);
}

int cmd_list(const std::vector<std::string>& args) {
  const std::string usage = command_usage("list");
  bool as_json = false;
  for (const std::string& arg : args) {
    if (arg == "--json") {
      as_json = true;
    } else {
      print_command_error("list", "unexpected argument '" + arg + "' (" + usage + ")");
      return EXIT_USAGE;
    }
  }
  QueueStateContents contents;
  try {
    contents = read_saved_queue("list");
  } catch (const std::exception& e) {
    print_command_error("list", std::string("cannot read the saved queue: ") + e.what());
    return EXIT_FAILED;
  }
  if (as_json) {
    json items = json::array();
    for (const QueueItem& item : contents.items)
      items.push_back(QueueStateFile::queue_item_to_json(item));
    print_out(json_text(items));
    return EXIT_OK;
  }
  std::string text = "Default Output: " +
                     (contents.default_output && !contents.default_output->empty()
                          ? *contents.default_output
                          : std::string("(none: beside each source)")) +
                     "\nParallel: " + std::to_string(contents.concurrent_encodes.value_or(1)) +
                     "\n";
  if (contents.items.empty()) {
    print_out(text + "The queue is empty.\n");
    return EXIT_OK;
  }
  char line[64];
  std::snprintf(line, sizeof line, "%6s  %-8s  %8s  ", "ID", "STATUS", "ATTEMPTS");
  text += std::string(line) + "SOURCE\n";
  for (const QueueItem& item : contents.items) {
    std::snprintf(line, sizeof line, "%6lld  %-8s  %8lld  ", item.id,
                  std::string(item_status_text(item)).c_str(), item.attempts);
    text += std::string(line) + item.src_path + "\n";
    if (item.force_run_once) text += std::string(28, ' ') + "forced: next attempt runs once\n";
    if (item.last_error) text += std::string(28, ' ') + "error: " + *item.last_error + "\n";
    if (item.output_path) text += std::string(28, ' ') + "output: " + *item.output_path + "\n";
    if (item.skip_reason) text += std::string(28, ' ') + "outcome: " + *item.skip_reason + "\n";
    if (item.verification) {
      const bool not_verified = verification_mark(item) && *item.verification != VERIFIED_TEXT;
      text += std::string(28, ' ') + (not_verified ? "⚠️ " : "") +
              "verification: " + *item.verification + "\n";
    }
    if (item.proof) {
      const bool not_proven = item.status == ItemStatus::Done && *item.proof != PROVEN_TEXT;
      text += std::string(28, ' ') + (not_proven ? "⚠️ " : "") + "proof: " + *item.proof + "\n";
    }
  }
  print_out(text);
  return EXIT_OK;
}

int cmd_details(const std::vector<std::string>& args) {
  const std::string usage = command_usage("details");
  std::vector<std::string> plain;
  bool as_text = false;
  for (const std::string& arg : args) {
    if (arg == "--text") {
      as_text = true;
    } else {
      plain.push_back(arg);
    }
  }
  std::vector<long long> ids;
  if (auto error = parse_item_ids(plain, ids)) {
    print_command_error("details", *error + " (" + usage + ")");
    return EXIT_USAGE;
  }
  if (ids.size() != 1) {
    print_command_error("details", "one queue item ID please (" + usage + ")");
    return EXIT_USAGE;
  }
  QueueStateContents contents;
  try {
    contents = read_saved_queue("details");
  } catch (const std::exception& e) {
    print_command_error("details", std::string("cannot read the saved queue: ") + e.what());
    return EXIT_FAILED;
  }
  for (const QueueItem& item : contents.items) {
    if (item.id != ids.front()) continue;
    if (as_text) {
      // Plan keys the item lacks fall back to the settings as a new window starts with them.
      const Settings live;
      print_out(format_details_text(item, live) + "\n");
    } else {
      print_out(json_text(QueueStateFile::queue_item_to_json(item)));
    }
    return EXIT_OK;
  }
  print_command_error("details", "no queue item with ID " + std::to_string(ids.front()));
  return EXIT_FAILED;
}

int cmd_retry_failed(const std::vector<std::string>& args) {
  std::vector<std::string> plain;
  bool verbose = false;
  auto error = take_plain_args(args, plain, verbose);
  if (!error && !plain.empty()) error = "unexpected argument '" + plain.front() + "'";
  if (error) {
    print_command_error("retry-failed", *error + " (" + command_usage("retry-failed") + ")");
    return EXIT_USAGE;
  }
  QueueSession session;
  if (auto problem = open_queue_session(session, verbose)) {
    print_command_error("retry-failed", *problem);
    return EXIT_FAILED;
  }
  session.core->operations->queue_retry_failed();
  session.core->operations->wait_for_operation();
  return finish_queue_session(session, "retry-failed", EXIT_OK);
}

int cmd_clear(const std::vector<std::string>& args) {
  std::vector<std::string> plain;
  bool verbose = false;
  bool yes = false;
  auto error = take_plain_args(args, plain, verbose, &yes);
  if (!error && !plain.empty()) error = "unexpected argument '" + plain.front() + "'";
  if (error) {
    print_command_error("clear", *error + " (" + command_usage("clear") + ")");
    return EXIT_USAGE;
  }
  QueueSession session;
  if (auto problem = open_queue_session(session, verbose)) {
    print_command_error("clear", *problem);
    return EXIT_FAILED;
  }
  session.host.answer_yes = yes;
  session.core->operations->queue_clear();
  // Answered "no": the queue is as it was.
  const int status = session.core->queue.snapshot().empty() ? EXIT_OK : EXIT_FAILED;
  return finish_queue_session(session, "clear", status);
}

int cmd_force_run(const std::vector<std::string>& args) {
  return change_items("force-run", args, &QueueOperations::queue_force_run_selected);
}

int cmd_remove(const std::vector<std::string>& args) {
  return change_items("remove", args, &QueueOperations::queue_remove_selected, /*asks=*/true);
}

}  // namespace trevana::cli
