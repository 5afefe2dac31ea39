/*
 * Holds the command-line manual as data, built once on first use, and looks up usage lines in it.
 * The usage line of a command is made from the same entry that documents it, so the two cannot
 * drift apart. The lookup depends on the title of the commands section and on how its terms are
 * spelled.
 */
#include "cli/cli_manual.h"

#include <stdexcept>

#include "app/runtime_manual.h"

namespace trevana::cli {

namespace {

// Fills each section as a local value and puts them together at the end.
Manual build_cli_manual() {
  Manual m;
  // command_usage passes this name on for its usage lines. The synopsis and some texts below spell
  // the name out themselves, so a rename has to reach them too.
  m.name = "trevana-cli";
  m.summary = "re-encode video files in batches from the command line";
  m.synopsis = {"trevana-cli COMMAND [ARGS...]", "trevana-cli --help | --version"};
  m.description = {
      "Batch video re-encoding from the command line, with the same engine as the Trevana "
      "window."};
  // Adjacent literals join into one string and a comma ends a paragraph. A lost comma would still
  // compile and merge two paragraphs, and a piece without its closing space would run two words
  // together.
  m.details = {
      "The commands that take --set SETTING=VALUE (settings, plan, command, encode, add, cleanup) "
      "set the settings up as the window does: its start-up sequence first (the default quality "
      "preset fills in its rates, the default audio policy its audio choices), then each --set in "
      "the order given as a change made in the window, so the same choices give the same plan in "
      "both. VALUE is what the setting holds, display labels included, e.g. "
      "audio_policy=\"Compress Audio\"; \"trevana-cli settings\" prints every setting with its "
      "value. --set=SETTING=VALUE and --preview=FILE are accepted too.",
      "--preview FILE (settings, plan, command, add) works the quality and audio presets out for "
      "FILE; without it they are worked out for a stand-in of the chosen resolution.",
      "The queue commands (add, list, details, run, retry-failed, force-run, remove, clear) work "
      "on the same per-user queue state file as the window, so a queue built in one is run by the "
      "other. While one program holds the queue (a window open, a run in progress), the others "
      "may only read it (list, details).",
      "Every finished encode is checked before its item is marked done: its duration must match "
      "the plan, and then it is verified (the kept streams, the bit depth, the HDR kind, and a "
      "decode of its first and last seconds). \"list\" marks an output that was not verified.",
      "ffmpeg, ffprobe and ffplay are taken from the installation folder only, never from the "
      "search path. The Debian package links them there to the system's /usr/bin/ffmpeg, "
      "/usr/bin/ffprobe and /usr/bin/ffplay."};

  ManualSection commands;
  // Also a lookup key: command_usage compares with this exact text, so changing it here alone
  // would make each lookup throw.
  commands.title = "COMMANDS";
  commands.help_heading = "Commands:";
  // Each term starts with the command name, followed by a space and its arguments or by nothing.
  // command_usage relies on that form, so "add PATH..." is found as add, and "retry-failed" is
  // found as the whole term.
  commands.entries = {
      {"probe FILE [--quick]",
       "print what ffprobe finds in FILE as JSON (--quick: the short record)"},
      {"settings [--set SETTING=VALUE ...] [--preview FILE]",
       "print every setting as JSON, as the window holds them after its start-up and the given "
       "changes (VALUE as the setting holds it, e.g. audio_policy=\"Compress Audio\"; each --set "
       "acts as a change in the window)"},
      {"plan [--set SETTING=VALUE ...] [--preview FILE]",
       "print the encode plan the window would queue with these settings, as JSON (--preview: the "
       "quality and audio presets are worked out for FILE; without it for a stand-in of the "
       "chosen resolution)"},
      {"command SRC [--set SETTING=VALUE ...] [--preview FILE] [--output-dir DIR]",
       "print the ffmpeg command the encode of SRC would run, as a JSON array (what the Status "
       "Log would say of it, such as a size made even or the dates and place kept, goes to "
       "standard error)"},
      {"encode SRC... [--set SETTING=VALUE ...] [--output-dir DIR]",
       "encode each SRC with live progress; Ctrl+C stops"},
      {"ai-setup",
       "download and install the AI upscaling engine into ai_engines (see FILES in "
       "man trevana-cli)"},
      {"add PATH... [--set SETTING=VALUE ...] [--preview FILE]",
       "queue files, and the videos found in folders (skip words apply; files already queued are "
       "left out), with the plan of the settings and the given changes; only what ffprobe reads "
       "as a video is added, and one line says what was not and why; exit 1 when a named file "
       "was not added"},
      {"list [--json]", "show the saved queue (the same one the window uses)"},
      {"details ID [--text]",
       "print one queue item as JSON (--text: the report of the details window)"},
      {"run [--parallel N] [--max-retries N]",
       "run the queue to its end with live progress (N: 1 to 8 encodes at once, 0 to 10 retries); "
       "Ctrl+C stops after the current files, a second Ctrl+C force-stops; exit 1 when an item "
       "failed"},
      {"retry-failed", "make every failed item pending again"},
      {"force-run ID...", "give the items one more attempt that ignores the skip rules"},
      {"remove ID... [--yes]", "take the items out of the queue (more than one: asks first)"},
      {"clear [--yes]",
       "empty the queue (asks first); --yes answers the question, a terminal is asked, and "
       "otherwise the answer is no (exit 1, nothing changed)"},
      {"cleanup FOLDER [--set SETTING=VALUE ...]",
       "remove suffixes such as \"_converted\" from the names of the files "
       "(cleanup_rename_files=true) and folders (cleanup_rename_folders=true) below FOLDER; a "
       "name that is taken is left alone"},
  };

  ManualSection options;
  options.title = "OPTIONS";
  options.help_heading = "Options:";
  options.entries = {
      {"-h, --help", "show this help"},
      {"--version", "show the program version"},
      {"--verbose", "print the debug log (every ffmpeg line) on standard error"},
      {"--", "end of the options: the arguments after it are taken as files, folders or IDs"},
  };

  ManualSection exit_status;
  exit_status.title = "EXIT STATUS";
  exit_status.help_heading = "Exit status:";
  // Status 1 is also described in the entries of add, run and clear, so a change in its meaning
  // touches those texts as well.
  exit_status.entries = {
      {"0", "success"},
      {"1", "the work failed (a file could not be read or encoded, the queue could not be saved)"},
      {"2", "a usage error: an unknown command, option, setting or value"},
  };

  ManualSection files;
  // This section and the two after it set no help_heading, unlike the three before, and so keep
  // its default value.
  files.title = "FILES";
  // Taken from a function, as the environment entries are, so changes to these texts are made
  // there and not here.
  files.entries = runtime_file_entries();

  ManualSection environment;
  environment.title = "ENVIRONMENT";
  environment.entries = runtime_environment_entries();

  ManualSection see_also;
  see_also.title = "SEE ALSO";
  see_also.paragraphs = {"trevana(1), ffmpeg(1), ffprobe(1)"};

  // The sections are copied in this order. A new section has to be added to this list, and a
  // change made to one of the locals after this line would not reach the manual.
  m.sections = {commands, options, exit_status, files, environment, see_also};
  return m;
}

}  // namespace

const Manual& cli_manual() {
  // Initialised on the first call, and the language makes other threads wait until that is done.
  // The returned reference, and views into its texts, stay valid until the program's static
  // objects are destroyed.
  static const Manual manual = build_cli_manual();
  return manual;
}

// Expects the bare name of a documented command and returns the usage line made from its entry.
std::string command_usage(std::string_view command) {
  for (const ManualSection& section : cli_manual().sections) {
    // Other sections have terms that could match as well: "--version" is an option and "0" an exit
    // status, and neither is a command.
    if (section.title != "COMMANDS") continue;
    for (const ManualEntry& entry : section.entries) {
      const std::string_view term = entry.term;
      // Accepts the whole term or a prefix that ends at a space: "add" matches "add PATH...", but
      // "ad" does not, since the next character is d. The size is compared before the index is
      // used, because reading a string_view at its own size is undefined.
      if (term == command || (term.substr(0, command.size()) == command &&
                              term.size() > command.size() && term[command.size()] == ' '))
        return usage_line(cli_manual().name, entry);
    }
  }
  // A logic_error, since a name without an entry means that the caller and the manual disagree. An
  // empty name also ends here, as no term starts with a space.
  throw std::logic_error("no manual entry for the command " + std::string(command));
}

}  // namespace trevana::cli
