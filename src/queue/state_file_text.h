// The text of the queue state file, written directly into one string.
//
// The output is byte for byte what nlohmann's dump(2, ' ', true, replace) gives for the document
// of QueueStateFile::queue_item_to_json items (2-space indent, every non-ASCII character and DEL
// as a lower-case \u escape, invalid UTF-8 as \ufffd, shortest round-trip reals), but several
// times faster: no document tree is built and plain ASCII runs are copied in one go. A queue of
// ten thousand items with full probe records and plans is tens of megabytes of text.
//
// Pure functions: safe on any thread.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "queue/queue_model.h"

namespace trevana {

// The depth at which the file holds an item's probe record and plan (the top-level object is 0,
// "items" 1, an item 2): a document read from the file renders at this depth as the text it was
// read from.
inline constexpr int ITEM_DOCUMENT_DEPTH = 3;

// Appends `value` as pretty JSON whose opening line is already indented to `depth` levels (its
// inner lines get depth + 1 levels, its closing bracket `depth` levels).
void append_state_json(std::string& out, const nlohmann::ordered_json& value, int depth);

// The whole file: {"version": 1, "default_output", "concurrent_encodes", "items"}.
std::string state_file_text(const std::string& default_output, int concurrent_encodes,
                            const std::vector<QueueItem>& items);

// The same text handed to `sink` in pieces of about `chunk_size` bytes (cut between items), so a
// large queue is written without holding its whole text in memory. Exceptions of the sink pass
// through.
void write_state_file_text(const std::string& default_output, int concurrent_encodes,
                           const std::vector<QueueItem>& items,
                           const std::function<void(std::string_view)>& sink,
                           size_t chunk_size = size_t{1} << 20);

}  // namespace trevana
