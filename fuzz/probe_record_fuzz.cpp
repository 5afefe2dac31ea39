// Records built from ffprobe's JSON: any output either is refused or gives a probe record and a
// quick record whose sizes are in range, which can be written as JSON, and whose JSON reads back
// as the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/json_parse.h"
#include "engine/media_probe.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto raw = trevana::try_parse_json_bounded(text, trevana::TOOL_JSON_MAX_DEPTH);
  if (!raw || !raw->is_object()) return 0;
  trevana::ProbeRecord record;
  try {
    record = trevana::build_probe_record(*raw);
  } catch (const std::runtime_error&) {
    record = trevana::ProbeRecord{};  // a value that must be a number is not one
  }
  for (const int side : {record.width, record.height, record.display_width, record.display_height})
    FUZZ_CHECK(side >= 0 && side <= 65535);
  const nlohmann::ordered_json written = record.to_json();
  FUZZ_CHECK(trevana::ProbeRecord::from_json(written) == record);
  const nlohmann::ordered_json quick = trevana::build_quick_record(record);
  for (const auto key : trevana::QUICK_RECORD_KEYS) FUZZ_CHECK(quick.contains(std::string(key)));
  (void)written.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  (void)quick.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  return 0;
}
