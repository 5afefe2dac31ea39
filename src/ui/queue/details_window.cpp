/*
 * Looks the item up by identifier, probes its source if the stored record lacks streams, then
 * formats whatever the queue holds afterwards into a text window.
 */
#include "ui/queue/details_window.h"

#include <QApplication>
#include <QFileInfo>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/constants.h"
#include "app/text_util.h"
#include "core/app_core.h"
#include "ui/dialogs/text_dialog.h"
#include "ui/qt_host.h"
#include "views/details_report.h"

namespace trevana {

TextDialog* show_queue_details_popup(QWidget* owner, AppCore& core, long long item_id) {
  auto item = core.queue.get(item_id);
  if (!item) return nullptr;

  std::error_code ec;
  // The error-code overload reports a failed check as false instead of throwing, so a missing
  // source skips the probe and the report uses the stored record.
  if (!item->src_info.has_streams() &&
      std::filesystem::is_regular_file(path_from_utf8(item->src_path), ec)) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto record = core.prober->quick_probe(path_from_utf8(item->src_path));
    QApplication::restoreOverrideCursor();
    core.queue.update(item_id, [&](QueueItem& stored) {
      stored.src_info = QuickRecord::from_json(std::move(record));
    });
    core.state_file->request_save();
    // Fetched again so the report sees the new record; the item may be gone by now.
    item = core.queue.get(item_id);
    if (!item) return nullptr;
  }

  const QString text = to_qstring(format_details_text(*item, core.settings));
  // Logging is optional: an exception here must not stop the window opening. The JSON dump escapes
  // line breaks, keeping the preview on one line.
  try {
    const std::string preview = text.left(200).toStdString();
    core.debug(
        "[QueuePopup] OS=" + std::string(os_system_name()) + " base_id=" +
        std::to_string(item->id) + " len=" + std::to_string(text.size()) + " preview=" +
        nlohmann::json(preview).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } catch (...) {
  }
  const QString name = QFileInfo(to_qstring(item->src_path)).fileName();
  return open_text_dialog(owner, QStringLiteral("Details - ") + name, text, QSize(920, 620));
}

}  // namespace trevana
