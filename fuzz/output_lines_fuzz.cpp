// A child's output split into lines: the same lines however the output is cut into pieces (also
// between "\r" and "\n"), and the progress parsers take every line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/line_splitter.h"
#include "fuzz_check.h"
#include "policy/progress_parsers.h"

namespace {

std::vector<std::string> split(std::string_view output, std::string_view cuts) {
  trevana::LineSplitter splitter;
  std::vector<std::string> lines;
  size_t at = 0;
  size_t cut = 0;
  while (at < output.size()) {
    // Each byte of `cuts` gives the length of the next piece (1 to 256).
    const size_t length =
        cuts.empty() ? output.size() : static_cast<unsigned char>(cuts[cut++ % cuts.size()]) + 1;
    splitter.append(output.substr(at, length));
    at += std::min(length, output.size() - at);
    while (auto line = splitter.next_line()) lines.push_back(*line);
  }
  splitter.end();
  while (auto line = splitter.next_line()) lines.push_back(*line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says how many of the following bytes describe the cuts.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut_bytes = std::min<size_t>(static_cast<unsigned char>(input[0]) % 16, size - 1);
  const std::string_view cuts = input.substr(1, cut_bytes);
  const std::string_view output = input.substr(1 + cut_bytes);

  const std::vector<std::string> whole = split(output, {});
  const std::vector<std::string> pieces = split(output, cuts);
  const std::vector<std::string> bytes = split(output, std::string_view("\0", 1));
  FUZZ_CHECK(pieces == whole);
  FUZZ_CHECK(bytes == whole);
  for (const std::string& line : whole) {
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    if (const auto t = trevana::parse_ffmpeg_progress_time(line)) FUZZ_CHECK(*t == *t);
    if (const auto s = trevana::parse_ffmpeg_progress_speed(line)) FUZZ_CHECK(*s == *s);
  }
  return 0;
}
