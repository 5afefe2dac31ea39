/*
 * Turns the argument list of trevana-cli into one command call and an exit status. The first
 * argument picks either the built-in help and version answers or an entry of a static table that
 * maps names to functions, and the arguments after it go to that function. What the function
 * returns is handed back unchanged; an exception that leaves it becomes one error line and
 * EXIT_FAILED.
 */
#include "cli/commands.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <map>

#include "app/constants.h"

namespace trevana::cli {

namespace {

// A raw string, so line breaks and quotes are printed as typed here. It goes out through fputs and
// not as a printf format, so a percent sign would need no doubling. Nothing ties the text to
// command_table(): a command added or renamed there must be changed here by hand.
constexpr const char* USAGE = R"(Usage: trevana-cli COMMAND [ARGS...]

Batch video re-encoding from the command line, with the same engine as the Trevana window.

Commands:
  probe FILE [--quick]   print what ffprobe finds in FILE as JSON (--quick: the short record)
  settings [--set SETTING=VALUE ...] [--preview FILE]
                         print every setting as JSON, as the window holds them after its start-up
                         and the given changes (VALUE as the setting holds it, e.g.
                         audio_policy="Compress Audio"; each --set acts as a change in the window)
  plan [--set SETTING=VALUE ...] [--preview FILE]
                         print the encode plan the window would queue with these settings, as JSON
                         (--preview: the quality and audio presets are worked out for FILE;
                         without it for a stand-in of the chosen resolution)
  command SRC [--set SETTING=VALUE ...] [--preview FILE] [--output-dir DIR]
                         print the ffmpeg command the encode of SRC would run, as a JSON array
  encode SRC... [--set SETTING=VALUE ...] [--output-dir DIR]
                         encode each SRC with live progress; Ctrl+C stops
  ai-setup               download and install the AI upscaling engine beside the program
  add PATH... [--set SETTING=VALUE ...] [--preview FILE]
                         queue files, and the videos found in folders (skip words apply; files
                         already queued are left out), with the plan of the settings and the
                         given changes; only what ffprobe reads as a video is added, and one line
                         says what was not and why; exit 1 when a named file was not added
  list [--json]          show the saved queue (the same one the window uses)
  details ID [--text]    print one queue item as JSON (--text: the report of the details window)
  run [--parallel N] [--max-retries N]
                         run the queue to its end with live progress; Ctrl+C stops after the
                         current files, a second Ctrl+C force-stops; exit 1 when an item failed
  retry-failed           make every failed item pending again
  force-run ID...        give the items one more attempt that ignores the skip rules
  remove ID... [--yes]   take the items out of the queue (more than one: asks first)
  clear [--yes]          empty the queue (asks first); --yes answers the question, a terminal
                         is asked, and otherwise the answer is no (exit 1, nothing changed)
  cleanup FOLDER [--set SETTING=VALUE ...]
                         remove suffixes such as "_converted" from the names of the files
                         (cleanup_rename_files=true) and folders (cleanup_rename_folders=true)
                         below FOLDER; a name that is taken is left alone

Options:
  -h, --help             show this help
  --version              show the program version
  --verbose              print the debug log (every ffmpeg line) on standard error

Exit status: 0 on success, 1 when the work failed, 2 on a usage error.
)";

struct Command {
  std::function<int(const std::vector<std::string>&)> run;
};

// The table is built on the first call and lives until the process ends, so an iterator into it
// stays valid while a command runs. Names match exactly, case included: "Run" is not found.
const std::map<std::string, Command>& command_table() {
  static const std::map<std::string, Command> table = {
      {"probe", {cmd_probe}},
      {"settings", {cmd_settings}},
      {"plan", {cmd_plan}},
      {"command", {cmd_command}},
      {"encode", {cmd_encode}},
      {"ai-setup", {cmd_ai_setup}},
      {"add", {cmd_add}},
      {"list", {cmd_list}},
      {"details", {cmd_details}},
      {"run", {cmd_run}},
      {"retry-failed", {cmd_retry_failed}},
      {"force-run", {cmd_force_run}},
      {"remove", {cmd_remove}},
      {"clear", {cmd_clear}},
      {"cleanup", {cmd_cleanup}},
  };
  return table;
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
  // Without a command the help goes to standard error and the status is 2, which leaves standard
  // output empty for a caller that reads results from it.
  if (args.empty()) {
    std::fputs(USAGE, stderr);
    return EXIT_USAGE;
  }
  const std::string& first = args.front();
  // Only the first argument is compared, so in "probe --help" the option is passed on to
  // cmd_probe. This check comes before the table lookup, so a table entry called "help" would
  // never be reached.
  if (first == "-h" || first == "--help" || first == "help") {
    std::fputs(USAGE, stdout);
    return EXIT_OK;
  }
  if (first == "--version") {
    std::printf("%s %s\n", std::string(APP_NAME).c_str(), std::string(APP_VERSION).c_str());
    return EXIT_OK;
  }
  auto it = command_table().find(first);
  if (it == command_table().end()) {
    std::fprintf(stderr, "trevana-cli: unknown command '%s' (see trevana-cli --help)\n",
                 first.c_str());
    return EXIT_USAGE;
  }
  // Commands report their own failures; anything that still escapes (a broken record, text that
  // is not UTF-8 where JSON needs it) ends the command with its message, never with an abort.
  try {
    // The name is dropped: "run --parallel 2" calls cmd_run with "--parallel" and "2". begin() + 1
    // is valid because an empty list has already returned; for a lone name it equals end() and the
    // command gets an empty list.
    return it->second.run(std::vector<std::string>(args.begin() + 1, args.end()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trevana-cli %s: %s\n", first.c_str(), e.what());
  } catch (...) {
    // Catches thrown values that do not derive from std::exception and so carry no message to
    // print.
    std::fprintf(stderr, "trevana-cli %s: unexpected error\n", first.c_str());
  }
  // Reached only after one of the handlers above; a command that returns normally has already left
  // the function.
  return EXIT_FAILED;
}

}  // namespace trevana::cli
