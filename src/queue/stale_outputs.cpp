#include "queue/stale_outputs.h"

#include <map>

#include "app/activity_log.h"
#include "app/text_util.h"
#include "engine/output_paths.h"
#include "policy/record_values.h"
#include "queue/queue_runner.h"

namespace trevana {

size_t remove_stale_outputs_of(const std::vector<QueueItem>& items,
                               const std::string& default_output, ActivityLog& logs) {
  std::map<fs::path, std::vector<std::string>> stems_by_folder;
  for (const QueueItem& item : items) {
    if (item.src_path.empty()) continue;
    const fs::path source = path_from_utf8(item.src_path);
    const std::string root = item.dest_folder.empty() ? default_output : item.dest_folder;
    fs::path folder;
    if (!trim(root).empty()) {
      folder = QueueRunner::custom_destination_for_item(item, root);
    } else {
      const nlohmann::ordered_json plan = item.plan_info.pick({"folder_suffix", "append_folder"});
      const nlohmann::ordered_json* stored_suffix =
          record_values::member_value(plan, "folder_suffix");
      std::string suffix(trim(stored_suffix
                                  ? record_values::text_of(*stored_suffix).value_or("_converted")
                                  : "_converted"));
      if (suffix.empty()) suffix = "_converted";
      folder = destination_folder_for(
          source, "", record_values::member_truth(plan, "append_folder").value_or(true), suffix);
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
