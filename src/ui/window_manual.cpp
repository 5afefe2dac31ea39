/*
 * Holds the window program's manual as data and answers the help and version options from the
 * command line. The table is built once, on first use, and render_help() turns it into the text
 * printed for --help. A caller ends with the returned status, or carries on when there is none.
 */
#include "ui/window_manual.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "app/constants.h"
#include "app/runtime_manual.h"

namespace trevana {

namespace {

// The file and environment entries come from shared functions; only those particular to the window
// are written here, so a change to the shared ones belongs there.
Manual build_window_manual() {
  Manual m;
  m.name = "trevana";
  m.summary = "re-encode video files in batches";
  m.synopsis = {"trevana", "trevana --help | --version"};
  m.description = {
      "Trevana re-encodes video files in batches into smaller or more compatible files, over "
      "ffmpeg. Fill the queue with files or folders, choose the plan on the settings pages and "
      "start the queue; trevana-cli(1) does the same from the command line, on the same queue."};
  m.details = {
      "HDR10 and HLG sources keep their HDR; HDR10+ and Dolby Vision metadata are carried over "
      "when dovi_tool, hdr10plus_tool and mkvmerge are at hand. Every finished encode is checked "
      "and verified before its item is marked done; the delete options of the Cleanup page move "
      "sources to the trash only after verified outputs.",
      "When the system's package manager installed Trevana, \"Update App\" in the header menu "
      "says so and updates come from the package manager; a self-contained installation is "
      "updated by Trevana_Updater. The window still shows the newest version it finds."};

  ManualSection options;
  options.title = "OPTIONS";
  options.help_heading = "Options:";
  options.entries = {
      {"-h, --help", "show this help"},
      {"--version", "show the program version"},
  };
  options.paragraphs = {"Qt's standard options (such as -platform) are accepted as well."};

  ManualSection files;
  files.title = "FILES";
  files.entries = runtime_file_entries();
  // Appended after the shared entries, so these two come last in the section.
  files.entries.push_back(
      {"$XDG_CONFIG_HOME/qor_encoder/uuid.txt", "the identifier the usage ping sends"});
  files.entries.push_back(
      {"$XDG_DATA_HOME/applications/trevana.desktop",
       "the menu entry a self-contained installation writes for itself at start (the Debian "
       "package installs /usr/share/applications/trevana.desktop instead)"});

  ManualSection environment;
  environment.title = "ENVIRONMENT";
  environment.entries = runtime_environment_entries();

  ManualSection see_also;
  see_also.title = "SEE ALSO";
  see_also.paragraphs = {"trevana-cli(1), ffmpeg(1)"};

  m.sections = {options, files, environment, see_also};
  return m;
}

}  // namespace

const Manual& window_manual() {
  // A function-local static is built on the first call, even with several threads calling, and the
  // returned reference stays valid until the program ends.
  static const Manual manual = build_window_manual();
  return manual;
}

// The first match decides: "--version --help" prints only the version. Other arguments are passed
// over without an error, which leaves Qt's own options to Qt.
std::optional<int> print_help_or_version(int argc, const char* const* argv) {
  // Starts at 1 because argv[0] is the program's name.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      // fputs() prints the text as it is, so a percent sign in the manual is not taken for a
      // format.
      std::fputs(render_help(window_manual()).c_str(), stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", std::string(APP_NAME).c_str(), std::string(APP_VERSION).c_str());
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace trevana
