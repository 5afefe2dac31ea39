/*
 * Supplies fixed manual text as pairs: a file pattern or variable name, then its explanation.
 * Nothing here is looked up or expanded at run time, so $XDG_CONFIG_HOME, {pid} and the like stay
 * in the text as written for the reader. The wording therefore has to be kept in step by hand with
 * the code that picks the folders and reads the variables.
 */
#include "app/runtime_manual.h"

namespace trevana {

std::vector<ManualEntry> runtime_file_entries() {
  // The order of the list is the order in the returned vector. The qor_encoder folder named here
  // is the one config_dir_for builds for Linux, and the hdr_tools names also appear in
  // RUNTIME_EXECUTABLES, so a rename there needs one here too.
  return {
      {"$XDG_CONFIG_HOME/qor_encoder/qor_video_encoder_queue.json",
       "the queue state file that the window and trevana-cli share (XDG_CONFIG_HOME defaults to "
       "~/.config); a damaged one is kept beside it as "
       "qor_video_encoder_queue.json.unreadable-{time}"},
      {"/opt/trevana/",
       "the installation folder of the Debian package: the programs, current_version.txt, "
       "icon.png and the links ffmpeg, ffprobe and ffplay; a self-contained installation is the "
       "folder that holds the programs"},
      {"/opt/trevana/installed_by_package_manager",
       "present when the system's package manager installed the program: updates then come from "
       "it, and the program's own files go to the per-user configuration folder"},
      {"ai_engines/, video_encoder_theme.cfg, custom_theme.json",
       "the AI upscaling engine, the chosen theme and the custom palette of the window: in the "
       "installation folder of a self-contained installation, in $XDG_CONFIG_HOME/qor_encoder/ "
       "for the Debian package"},
      {"hdr_tools/",
       "dovi_tool, hdr10plus_tool and mkvmerge for HDR10+ and Dolby Vision sources, in the "
       "installation folder; each is also looked for in the installation folder itself and then "
       "on the search path"},
      {"$XDG_DATA_HOME/Trash/",
       "where the delete options of the Cleanup settings move sources after verified outputs "
       "(on another drive, that drive's .Trash-{uid}); nothing is deleted for good"},
      {".{name}.{pid}-{id}.partial.{ext}",
       "the hidden file an output is written to beside its final name; it is renamed into place "
       "once ffmpeg succeeds and removed otherwise"},
  };
}

std::vector<ManualEntry> runtime_environment_entries() {
  // The ~/.config default mirrors the fallback in config_dir_for, and ~/.local/share is the base
  // FreedesktopTrash::home_trash falls back to.
  return {
      {"XDG_CONFIG_HOME", "the base of the per-user configuration folder (default ~/.config)"},
      {"XDG_DATA_HOME",
       "the base of the user's trash and of the menu entry and icon that a self-contained "
       "installation writes (default ~/.local/share)"},
      {"HOME", "the user's home folder"},
      {"PATH", "searched for dovi_tool, hdr10plus_tool and mkvmerge only"},
      {"TREVANA_VENDOR_BASE_URL",
       "replaces the vendor server's address built into the program (staging, tests)"},
      {"TREVANA_AI_ENGINE_BASE_URL", "replaces the address of the AI engine archives"},
      {"TREVANA_CA_BUNDLE",
       "a PEM file of certificate authorities trusted in place of the system's; server "
       "certificates are always verified"},
  };
}

}  // namespace trevana
