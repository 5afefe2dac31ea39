// The version text of a response body: valid UTF-8 without surrounding white space, or nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/text_util.h"
#include "fuzz_check.h"
#include "net/version_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto text = trevana::version_text_of(body);
  FUZZ_CHECK(text.has_value() == trevana::is_well_formed_utf8(body));
  if (text) {
    FUZZ_CHECK(trevana::trim(*text) == *text);
    FUZZ_CHECK(body.find(*text) != std::string_view::npos);
  }
  return 0;
}
