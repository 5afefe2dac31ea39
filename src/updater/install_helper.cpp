#include "updater/install_helper.h"

#include <fstream>

#include "updater/constants.h"
#include "updater/errors.h"
#include "updater/platform.h"
#include "updater/text.h"

namespace updater {

namespace fs = std::filesystem;

namespace {

// Paths reach the script only as its arguments, never inside its text: no file name can change
// what it runs. File lists go through files read line by line; a name that does not come back as
// a payload file (one with a line break in it) stops the installation instead of being guessed.
//
// All or nothing: before a file is replaced, its previous content gets a second name,
// "{file}.update-old" (a hard link, or a copy where the file system has none), and a journal line
// says so ("R {path}"; "N {path}" for a file that did not exist). Whenever the script ends without
// having finished, by a failed step, an unexpected error or a signal, the EXIT trap puts those
// files back and removes the files and folders it added. Progress lines are not essential: when
// nobody reads them any more (the updater is gone) the installation still runs to its end.
constexpr const char* SCRIPT_HEAD = R"SH(#!/bin/sh
# Installs an unpacked update: install_update.sh PAYLOAD INSTALLATION_FOLDER PROTECTED_PATH
set -eu
payload=$1
app_dir=$2
protected=$3
work=$(dirname -- "$0")
dirs_list=$work/payload_dirs.txt
files_list=$work/payload_files.txt
journal=$work/install_journal.txt
created_dirs=$work/created_dirs.txt
finished=0

say() {
  printf '%s\n' "$1" || :
}

fail() {
  printf 'ERROR\t%s\n' "$1" || :
  exit 1
}

progress() {
  printf 'PROGRESS\t%s\t%s\t%s\n' "$1" "$2" "$3" || :
}

# Puts back what the journal names, then removes the folders this run created (deepest first).
roll_back() {
  [ -f "$journal" ] || return 0
  restored=0
  while IFS= read -r entry; do
    rel=${entry#??}
    dest=$app_dir/$rel
    case $entry in
      "R "*)
        if [ "$dest.update-old" -ef "$dest" ]; then
          rm -f -- "$dest.update-old" || :
        elif mv -f -- "$dest.update-old" "$dest"; then
          restored=$((restored + 1))
        else
          say "Could not restore $rel from $rel.update-old"
        fi
        ;;
      "N "*)
        rm -f -- "$dest" || say "Could not remove the new file $rel"
        ;;
    esac
  done < "$journal"
  if [ -f "$created_dirs" ]; then
    LC_ALL=C sort -r -- "$created_dirs" | while IFS= read -r dir; do
      rmdir -- "$dir" 2>/dev/null || :
    done
  fi
  say "The previous installation was restored ($restored replaced files put back)."
}

on_exit() {
  [ "$finished" = 1 ] || roll_back
}
trap on_exit EXIT
trap 'exit 1' HUP INT TERM

[ -d "$payload" ] || fail "payload folder not found: $payload"
[ -d "$app_dir" ] || fail "installation folder not found: $app_dir"
: > "$journal" || fail "cannot write the installation journal"
: > "$created_dirs" || fail "cannot write the installation journal"

find "$payload" -type d > "$dirs_list" || fail "cannot list the payload folders"
find "$payload" -type f > "$files_list" || fail "cannot list the payload files"
LC_ALL=C sort -o "$files_list" "$files_list" || fail "cannot sort the payload files"
total=$(wc -l < "$files_list" | tr -d ' ')

while IFS= read -r dir; do
  rel=${dir#"$payload"}
  if [ ! -d "$app_dir$rel" ]; then
    mkdir -- "$app_dir$rel" || fail "could not create the folder ${rel#/}"
    printf '%s\n' "$app_dir$rel" >> "$created_dirs" || fail "cannot write the installation journal"
  fi
done < "$dirs_list"

# Replaces $dest with $dest.update-new, keeping the previous file as $dest.update-old.
replace() {
  if [ -e "$dest" ] || [ -L "$dest" ]; then
    rm -f -- "$dest.update-old" || fail "could not remove a stale $rel.update-old"
    ln -- "$dest" "$dest.update-old" 2>/dev/null || cp -p -P -- "$dest" "$dest.update-old" ||
      fail "could not keep the previous $rel"
    printf 'R %s\n' "$rel" >> "$journal" || fail "cannot write the installation journal"
  else
    printf 'N %s\n' "$rel" >> "$journal" || fail "cannot write the installation journal"
  fi
  mv -f -- "$dest.update-new" "$dest" || fail "could not replace $rel"
}

)SH";

constexpr const char* SCRIPT_FILES = R"SH(count=0
while IFS= read -r source; do
  case $source in
    "$payload"/*) ;;
    *) fail "unexpected payload entry: $source" ;;
  esac
  [ -f "$source" ] || fail "unexpected payload entry: $source"
  rel=${source#"$payload"/}
  dest=$app_dir/$rel
  count=$((count + 1))
  if [ "$rel" = current_version.txt ]; then
    progress "$count" "$total" "$rel (finalized last)"
    continue
  fi
  if [ "$dest" = "$protected" ] || { [ -e "$dest" ] && [ "$dest" -ef "$protected" ]; }; then
    progress "$count" "$total" "$rel"
    continue
  fi
  if [ -d "$dest" ]; then
    fail "cannot replace the folder $rel with a file"
  fi
  rm -f -- "$dest.update-new" || fail "could not remove a stale $rel.update-new"
  cp -p -- "$source" "$dest.update-new" || fail "could not copy $rel"
  if is_executable_name "$rel"; then
    chmod a+x -- "$dest.update-new" || fail "could not mark $rel executable"
  fi
  replace
  progress "$count" "$total" "$rel"
done < "$files_list"

for name in $executable_names; do
  target=$app_dir/$name
  if [ -f "$target" ] && [ ! -L "$target" ]; then
    chmod a+x -- "$target" || fail "could not mark $name executable"
  fi
done

if [ -f "$payload/current_version.txt" ]; then
  rel=current_version.txt
  dest=$app_dir/$rel
  rm -f -- "$dest.update-new" || fail "could not remove a stale $rel.update-new"
  cp -p -- "$payload/$rel" "$dest.update-new" || fail "could not copy $rel"
  replace
fi
finished=1

# Whole: the previous files are no longer needed.
while IFS= read -r entry; do
  case $entry in
    "R "*)
      rel=${entry#??}
      rm -f -- "$app_dir/$rel.update-old" || say "Could not remove $rel.update-old"
      ;;
  esac
done < "$journal"
printf 'COMPLETE\n' || :
)SH";

bool parse_count(const std::string& text, long long& value) {
  if (text.empty() || text.size() > 18) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  value = std::stoll(text);
  return true;
}

}  // namespace

std::string install_script_text() {
  // The executable names are the program's own constants, plain words and slashes.
  std::string names, cases;
  for (const std::string_view name : LINUX_EXECUTABLE_NAMES) {
    names += (names.empty() ? "" : " ") + std::string(name);
    cases += (cases.empty() ? "" : "|") + std::string(name);
  }
  return std::string(SCRIPT_HEAD) + "executable_names='" + names + "'\n\n" +
         "is_executable_name() {\n  case $1 in\n    " + cases +
         ") return 0 ;;\n  esac\n  return 1\n}\n\n" + SCRIPT_FILES;
}

HelperOutput::Action HelperOutput::feed(const std::string& line) {
  Action action;
  if (strip(line).empty()) return action;
  kept_.push_back(line);
  if (kept_.size() > KEPT_LINES) kept_.pop_front();

  if (line.rfind("PROGRESS", 0) == 0) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (int split = 0; split < 3; ++split) {
      const size_t tab = line.find('\t', start);
      if (tab == std::string::npos) break;
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    if (fields.size() < 3) return action;  // fewer than four fields: ignored
    fields.push_back(line.substr(start));
    Progress progress;
    if (fields[0] == "PROGRESS" && parse_count(fields[1], progress.done) &&
        parse_count(fields[2], progress.total)) {
      progress.name = fields[3];
      action.progress = progress;
    } else {
      action.log = line;
    }
    return action;
  }
  if (line.rfind("ERROR\t", 0) == 0) {
    error_ = line.substr(6);
    action.log = "ERROR: " + *error_;
    return action;
  }
  if (line == "COMPLETE") return action;
  action.log = line;
  return action;
}

std::string HelperOutput::failure_text(int status) const {
  std::string text =
      error_ ? *error_ : "installation helper exited with code " + std::to_string(status);
  if (!kept_.empty()) {
    std::string tail;
    const size_t first = kept_.size() > 5 ? kept_.size() - 5 : 0;
    for (size_t i = first; i < kept_.size(); ++i) tail += (tail.empty() ? "" : " | ") + kept_[i];
    text += ": " + tail;
  }
  return text;
}

void run_install_helper(const fs::path& payload, const fs::path& app_dir,
                        const fs::path& protected_path, const fs::path& work_folder,
                        const HelperCallbacks& callbacks) {
  const fs::path script = work_folder / "install_update.sh";
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << install_script_text();
    out.close();
    if (!out) throw IoError("Cannot write " + path_text(script));
  }
  HelperOutput output;
  const int status = run_reading_lines({"/bin/sh", path_text(script), path_text(payload),
                                        path_text(app_dir), path_text(protected_path)},
                                       [&](const std::string& line) {
                                         const HelperOutput::Action action = output.feed(line);
                                         if (action.progress && callbacks.on_progress)
                                           callbacks.on_progress(*action.progress);
                                         if (action.log && callbacks.on_log)
                                           callbacks.on_log(*action.log);
                                       });
  if (status != 0) throw InstallError(output.failure_text(status));
}

}  // namespace updater
