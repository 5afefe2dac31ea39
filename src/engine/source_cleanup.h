// What becomes of a source once its output is finished: the plan options `delete_input_file`
// ("Delete input file after successful conversion") and `delete_original` ("Delete original folder
// after successful conversion").
//
// Nothing is ever deleted for good: a source or its folder goes to the system's trash
// (app/trash.h), and only after its output was verified (engine/output_verification.h) and proven
// whole (engine/output_proof.h). Whatever does not qualify stays, with a status line that says why.
//
//   - A source goes when its own output was verified and proven whole, unless another item still
//     has to encode it.
//   - A source folder is the folder that holds the source as it was queued: for a source that is a
//     symbolic link, the link's folder, never its target's; a folder that is itself a link stays.
//     It goes when every source inside it is done with an output verified and proven whole (the
//     decision waits while one of them is still to run), it holds nothing else of the user's, and
//     it is not, nor holds, an output folder or the default output folder. "Nothing else" means:
//     besides those sources, only their companions (files named after a source's stem followed by
//     "." or by "-" and an artwork word, like "Clip.en.srt", "Clip.nfo", "Clip-poster.jpg"), the
//     usual artwork images ("poster.jpg", "fanart.png", "folder.jpg", ...), .nfo files and the
//     files file managers leave (".DS_Store", "Thumbs.db", "desktop.ini"), in any subfolder.
//   - Never the home folder, the user's standard folders (app/user_folders.h), a folder above one
//     of them, or the root of a drive or of a mounted file system.
//
// The sources are described by the caller (the queue runner from its items, the command line from
// its files), so the same rules serve both. Threads: any thread; moves are serialised, so two
// workers finishing items of one folder at once judge and move it once.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/user_folders.h"

namespace trevana {

class ActivityLog;
class Trash;

// One source as the clean-up sees it.
struct CleanupSource {
  std::string src_path;
  bool settled = false;        // nothing more will run for it (done, skipped, or failed for good)
  bool verified_done = false;  // done, and its output was verified
  // What the check before a delete option acts found (engine/output_proof.h): "proven", or
  // "not proven: {reason}"; nothing when it did not run.
  std::optional<std::string> proof;
  std::optional<std::string> output_path;
  bool delete_input_file = false;
  bool delete_original = false;
};

// A folder that must survive: an output folder, the default output folder.
struct ProtectedFolder {
  std::filesystem::path path;
  std::string what;  // "the output folder", "the default output folder"
};

// The verdict on one source folder.
struct FolderVerdict {
  enum class Kind { Wait, Keep, Trash } kind = Kind::Wait;
  std::string reason;  // why it stays (Keep)
};

class SourceCleanup {
 public:
  SourceCleanup(ActivityLog& logs, Trash& trash);

  // Consulted right before anything would move to the trash: while it gives a reason, nothing
  // moves and a status line says why ("⚠️ Source kept because {reason}: {path}"). The queue's
  // owner holds the clean-up while the last save of the queue state failed: a source must not go
  // while the file on disk still says its item is to run. Set before the first item settles.
  void set_hold(std::function<std::optional<std::string>()> hold) { hold_ = std::move(hold); }

  // The line that a start writes when any item to run has either option on.
  static std::string start_notice(bool delete_input_file, bool delete_original);

  // Whether either option may act on `src_path` once it is done: its own item asks to delete it,
  // or an item asks to delete a folder that holds it. Its output must then be proven whole first.
  static bool wants_proof(const std::string& src_path, const std::vector<CleanupSource>& sources);

  // After an item is done. `source` is the item itself (its output and whether it was verified);
  // `sources` describes every item, this one included.
  void after_done(const CleanupSource& source, const std::vector<CleanupSource>& sources);

  // After any outcome of the item whose source is `src_path`: judges every folder that an item
  // with `delete_original` asks for and that holds this source, and moves the ones that qualify.
  void after_outcome(const std::string& src_path, const std::vector<CleanupSource>& sources,
                     const std::vector<ProtectedFolder>& protected_folders);

  // The rules for one folder. Pure apart from reading the folder and its contents.
  static FolderVerdict judge_folder(const std::filesystem::path& folder,
                                    const std::vector<CleanupSource>& sources,
                                    const std::vector<ProtectedFolder>& protected_folders,
                                    const UserFolders& user_folders);

  // The folder that holds a source as it was queued: absolute and normal, the source's own name
  // not followed when it is a link.
  static std::filesystem::path source_folder(const std::string& src_path);

  // Whether a file of a folder may go to the trash along with the finished sources `stems` (their
  // file names without extension): a companion of one of them, artwork, an .nfo file, or what a
  // file manager leaves.
  static bool is_companion_file(const std::string& name, const std::vector<std::string>& stems);

 private:
  std::optional<std::string> held() const { return hold_ ? hold_() : std::nullopt; }

  ActivityLog& logs_;
  Trash& trash_;
  std::function<std::optional<std::string>()> hold_;
  std::mutex mutex_;
};

}  // namespace trevana
