// What killed runs leave beside the outputs of queued items: hidden partial files, dynamic-HDR base
// files and AI work folders (engine/output_paths.h names them all). A program killed mid-encode
// (SIGKILL, a crash, power loss) cannot remove them, so the next start and every queue start do.
//
// Only what is certainly the program's own and dead goes: a name of the hidden form for the stem of
// a queued source, written by a process that is no longer running. Blocking file-system work; any
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "queue/queue_model.h"

namespace trevana {

class ActivityLog;

// Looks in the destination folder of each item (its own output root, else `default_output`, else
// the folder the plan's naming puts beside the source) and removes the stale hidden files of its
// source. Each folder is read once. Returns how many files and folders were removed, and says so
// in the status log when there were any.
size_t remove_stale_outputs_of(const std::vector<QueueItem>& items,
                               const std::string& default_output, ActivityLog& logs);

}  // namespace trevana
