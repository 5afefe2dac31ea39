// The Linux installation: a POSIX shell script run by "/bin/sh" as a process of its own, so the
// files are replaced by standard tools outside the running updater.
//
// The script is called as: install_update.sh PAYLOAD INSTALLATION_FOLDER PROTECTED_PATH. It stops
// at the first failing command, puts back the files it had replaced (each keeps its previous
// content as "{file}.update-old" until the end) and removes what it added, so the folder holds the
// old release or the new one, never a mix. It reports on its standard output, one line each:
//   "PROGRESS\t{done}\t{total}\t{relative path}"   per payload file (the version file's path is
//                                                  followed by " (finalized last)")
//   "ERROR\t{text}"                                 what went wrong, before it exits non-zero
//   "COMPLETE"                                      at the end
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace updater {

std::string install_script_text();

// Reads the helper's merged output lines.
class HelperOutput {
 public:
  struct Progress {
    long long done = 0;
    long long total = 0;
    std::string name;
  };
  // What one line asks for: a progress step, a log line, or nothing.
  struct Action {
    std::optional<Progress> progress;
    std::optional<std::string> log;
  };

  static constexpr size_t KEPT_LINES = 20;

  Action feed(const std::string& line);

  // The failure text for a non-zero exit status: the remembered "ERROR" text, or "installation
  // helper exited with code {status}", then ": " and the last five kept lines joined by " | " when
  // there are any.
  std::string failure_text(int status) const;

 private:
  std::deque<std::string> kept_;
  std::optional<std::string> error_;
};

struct HelperCallbacks {
  std::function<void(const HelperOutput::Progress&)> on_progress;
  std::function<void(const std::string&)> on_log;
};

// Writes "install_update.sh" into `work_folder`, runs it with "/bin/sh" and follows its output.
// Throws InstallError with HelperOutput::failure_text after a non-zero exit.
void run_install_helper(const std::filesystem::path& payload, const std::filesystem::path& app_dir,
                        const std::filesystem::path& protected_path,
                        const std::filesystem::path& work_folder, const HelperCallbacks& callbacks);

}  // namespace updater
