// What the queue commands share: the saved queue of the per-user configuration folder (the same
// state file the window uses, so a queue built in one is run by the other), opened either to
// change it or only to read it, and the parsing of item identifiers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "cli/cli_host.h"
#include "queue/queue_state_file.h"

namespace trevana::cli {

// A core with the saved queue restored, for the commands that change the queue or run it.
struct QueueSession {
  CliHost host;
  std::unique_ptr<AppCore> core;
};

// Builds the core and restores the saved queue (status lines on standard error). Returns an
// explanation when the program cannot start, or when another Trevana window or trevana-cli holds
// the queue (nothing may be changed then). The run-time settings handlers are attached after the
// restore, as in the window.
std::optional<std::string> open_queue_session(QueueSession& session, bool verbose);

// The end of a command that changed the queue: waits for every save asked for, and turns a failed
// save into an error line and EXIT_FAILED (the change is then not on disk, whatever `status` was).
int finish_queue_session(QueueSession& session, const std::string& command, int status);

// The saved queue read without taking it over (list, details): works while another program holds
// it. A missing file gives an empty queue; an unreadable one throws std::runtime_error. Entries
// that cannot be read are left out and counted on standard error.
QueueStateContents read_saved_queue(const std::string& command);

// Item identifiers given on the command line: each a positive whole number. Returns an explanation
// of the first one that is not.
std::optional<std::string> parse_item_ids(const std::vector<std::string>& args,
                                          std::vector<long long>& ids);

// Writes "trevana-cli {command}: {message}" and a line break on standard error.
void print_command_error(const std::string& command, const std::string& message);

}  // namespace trevana::cli
