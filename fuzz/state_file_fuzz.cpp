// The queue state file (its reader and writer): any text either fails to parse or gives items that
// write back to a text that reads back to the same items, within the nesting limit and a bounded
// size. The loader's reading, which leaves the items' documents as text until they are read,
// accepts exactly the same texts and gives the same items.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/json_parse.h"
#include "fuzz_check.h"
#include "queue/queue_state_file.h"
#include "queue/state_file_reader.h"
#include "queue/state_file_text.h"

using trevana::QueueStateContents;
using trevana::QueueStateFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  QueueStateContents first;
  bool readable = true;
  try {
    first = QueueStateFile::parse_queue_state(trevana::read_state_json(text));
  } catch (const trevana::StateJsonError&) {
    readable = false;  // unreadable: the loader keeps a copy and starts empty
  }
  QueueStateContents lazy;
  bool lazy_readable = true;
  try {
    lazy = QueueStateFile::parse_queue_state_text(std::string(text));
  } catch (const trevana::StateJsonError&) {
    lazy_readable = false;
  }
  FUZZ_CHECK(readable == lazy_readable);
  if (!readable) return 0;
  FUZZ_CHECK(lazy.items.size() == first.items.size());
  for (size_t i = 0; i < first.items.size(); ++i) {
    FUZZ_CHECK(lazy.items[i].src_info.duration() == first.items[i].src_info.duration());
    FUZZ_CHECK(lazy.items[i].src_info.to_json() == first.items[i].src_info.to_json());
    FUZZ_CHECK(lazy.items[i].plan == first.items[i].plan);
  }
  const std::string written = QueueStateFile::serialize_queue_state(
      first.default_output.value_or(""), first.concurrent_encodes.value_or(1), first.items);
  // Indentation grows with depth, never past a fixed factor of the input (plus the keys every
  // item gets).
  FUZZ_CHECK(written.size() <= 300 * size + 4096);
  // The program can always read what it wrote: items sit where they sat in the input, so the
  // nesting stays within the limit.
  FUZZ_CHECK(trevana::json_nesting_depth(written, trevana::STORED_JSON_MAX_DEPTH) <=
             trevana::STORED_JSON_MAX_DEPTH);

  // What was written reads back, and writing it again gives the same text: names that are not
  // UTF-8 were replaced once, on the first write.
  const QueueStateContents second =
      QueueStateFile::parse_queue_state_text(written);
  FUZZ_CHECK(second.items.size() == first.items.size());
  const std::string again = QueueStateFile::serialize_queue_state(
      second.default_output.value_or(""), second.concurrent_encodes.value_or(1), second.items);
  FUZZ_CHECK(again == written);
  return 0;
}
