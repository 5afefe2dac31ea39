/*
 * Works out the output folder of each queue item that has a source path, gathers the source file
 * stems per folder, then clears stale hidden files folder by folder and logs the total if anything
 * was removed.
 */
#include "queue/stale_outputs.h"

#include <map>

#include "app/activity_log.h"
#include "app/text_util.h"
#include "engine/output_paths.h"
#include "queue/queue_runner.h"

namespace trevana {

size_t remove_stale_outputs_of(const std::vector<QueueItem>& items,
                               const std::string& default_output, ActivityLog& logs) {
  // Two items writing to the same folder share one entry, so that folder is cleaned once with both
  // stems.
  std::map<fs::path, std::vector<std::string>> stems_by_folder;
  for (const QueueItem& item : items) {
    if (item.src_path.empty()) continue;
    const fs::path source = path_from_utf8(item.src_path);
    const std::string root = item.dest_folder.empty() ? default_output : item.dest_folder;
    fs::path folder;
    if (!trim(root).empty()) {
      folder = QueueRunner::custom_destination_for_item(item, root);
    } else {
      const EncodePlan declared;
      // A missing suffix and one that is blank after trimming both end up as the
      // default-constructed plan's suffix.
      std::string suffix(trim(item.plan->folder_suffix.value_or(declared.folder_suffix)));
      if (suffix.empty()) suffix = declared.folder_suffix;
      folder = destination_folder_for(
          source, "", item.plan->append_folder.value_or(declared.append_folder), suffix);
    }
    stems_by_folder[folder].push_back(path_to_utf8(source.stem()));
  }
  size_t removed = 0;
  for (const auto& [folder, stems] : stems_by_folder)
    removed += remove_stale_hidden_files(folder, stems).size();
  if (removed > 0)
    logs.log("🧹 Removed " + std::to_string(removed) +
             " leftover file(s) of encodes that were interrupted.");
  return removed;
}

}  // namespace trevana
