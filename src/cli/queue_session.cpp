/*
 * Opens, closes and reads the saved queue for the queue commands. A command that changes the queue
 * calls open_queue_session, works on session.core and ends with finish_queue_session, whose result
 * is its exit status. Read-only commands use read_saved_queue, which builds no core.
 */
#include "cli/queue_session.h"

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "app/runtime_layout.h"
#include "cli/commands.h"
#include "queue/queue_runner.h"

namespace trevana::cli {

std::optional<std::string> open_queue_session(QueueSession& session, bool verbose) {
  session.host.verbose = verbose;
  try {
    session.core = std::make_unique<AppCore>(session.host);
  } catch (const StartupError& e) {
    return std::string(e.what());
  }
  AppCore& core = *session.core;
  core.restore_queue();
  // Asked only after restore_queue(). On this return session.core stays set, so the returned text,
  // not the pointer, tells that opening failed.
  if (!core.state_file->may_save()) {
    return "the queue is open in another Trevana window or trevana-cli; close it (or wait for "
           "its run to end) and try again";
  }
  core.runner->attach_settings_handlers();
  return std::nullopt;
}

int finish_queue_session(QueueSession& session, const std::string& command, int status) {
  // No core exists when its constructor threw StartupError, so there is nothing to save.
  if (!session.core) return status;
  // The flush must come before last_save_error() is read, or the result of a save still under way
  // would be missed.
  session.core->state_file->flush();
  session.core->ui.process_ui_tasks();  // the failure's status line, in order
  if (auto error = session.core->state_file->last_save_error()) {
    print_command_error(command, "the queue could not be saved: " + *error);
    return EXIT_FAILED;
  }
  return status;
}

QueueStateContents read_saved_queue(const std::string& command) {
  const std::filesystem::path path =
      get_config_dir() / std::filesystem::path(std::string(QUEUE_STATE_FILE_NAME));
  std::error_code ec;
  // With an error code exists() does not throw; a failed check returns false and gives an empty
  // queue too.
  if (!std::filesystem::exists(path, ec)) return {};
  QueueStateContents contents = QueueStateFile::read_queue_state(path);
  if (!contents.item_errors.empty()) {
    print_command_error(command, std::to_string(contents.item_errors.size()) +
                                     " saved queue item(s) could not be read and are not shown");
  }
  return contents;
}

std::optional<std::string> parse_item_ids(const std::vector<std::string>& args,
                                          std::vector<long long>& ids) {
  for (const std::string& arg : args) {
    long long id = 0;
    const char* end = arg.data() + arg.size();
    const auto [ptr, ec] = std::from_chars(arg.data(), end, id);
    // "12x" fails because ptr stops before end; "-3" parses, so the sign is caught by id <= 0.
    // Identifiers before the bad one are already in ids.
    if (arg.empty() || ec != std::errc() || ptr != end || id <= 0)
      return "'" + arg + "' is not a queue item ID (a positive whole number)";
    ids.push_back(id);
  }
  return std::nullopt;
}

void print_command_error(const std::string& command, const std::string& message) {
  const std::string line = "trevana-cli " + command + ": " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace trevana::cli
