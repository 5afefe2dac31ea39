#include "ui/window_manual.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "app/constants.h"

namespace trevana {

namespace {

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
  files.entries = {
      {"$XDG_CONFIG_HOME/qor_encoder/qor_video_encoder_queue.json",
       "the queue state file, shared with trevana-cli (XDG_CONFIG_HOME defaults to ~/.config)"},
      {"$XDG_CONFIG_HOME/qor_encoder/uuid.txt", "the identifier of the usage ping"},
      {"video_encoder_theme.cfg, custom_theme.json",
       "the chosen theme and the custom palette: in the installation folder of a self-contained "
       "installation, in $XDG_CONFIG_HOME/qor_encoder/ for the Debian package (as is the "
       "ai_engines folder of the AI upscaling engine)"},
      {"/opt/trevana/",
       "the installation folder of the Debian package: the programs, current_version.txt, "
       "icon.png and the links ffmpeg, ffprobe and ffplay"},
      {"/opt/trevana/installed_by_package_manager",
       "present when the system's package manager installed the program"},
      {"$XDG_DATA_HOME/applications/trevana.desktop",
       "the menu entry a self-contained installation writes for itself at start (the Debian "
       "package installs /usr/share/applications/trevana.desktop instead)"},
  };

  ManualSection environment;
  environment.title = "ENVIRONMENT";
  environment.entries = {
      {"XDG_CONFIG_HOME", "the base of the per-user configuration folder (default ~/.config)"},
      {"XDG_DATA_HOME",
       "the base of the user's menu entries, icons and trash (default ~/.local/share)"},
      {"TREVANA_VENDOR_BASE_URL",
       "replaces the vendor server's address built into the program (staging, tests)"},
      {"TREVANA_AI_ENGINE_BASE_URL", "replaces the address of the AI engine archives"},
      {"TREVANA_CA_BUNDLE",
       "a PEM file of certificate authorities trusted in place of the system's; server "
       "certificates are always verified"},
  };

  ManualSection see_also;
  see_also.title = "SEE ALSO";
  see_also.paragraphs = {"trevana-cli(1), ffmpeg(1)"};

  m.sections = {options, files, environment, see_also};
  return m;
}

}  // namespace

const Manual& window_manual() {
  static const Manual manual = build_window_manual();
  return manual;
}

std::optional<int> print_help_or_version(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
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
