/*
 * Shifts and cuts the cue times of a subtitle text without touching its other content.
 * retime_subtitle_text turns seconds into milliseconds and picks one of two walkers by format:
 * blank-line blocks or "Dialogue:" lines. Both split the text with lines_of, read times with
 * parse_time, map them through moved and print them with format_time. Text whose times do not
 * parse goes through as it stands. The lines are views into the caller's text, which must stay
 * alive during the call.
 */
#include "engine/subtitle_retiming.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/text_util.h"

namespace trevana {

namespace {

struct Cue {
  long long start = 0;  // milliseconds
  long long end = 0;
};

// Milliseconds of "[[H]H:]MM:SS[.,]fraction"; nothing for anything else.
std::optional<long long> parse_time(std::string_view text) {
  text = trim(text);
  std::vector<long long> parts;
  long long fraction_ms = 0;
  while (true) {
    const size_t colon = text.find(':');
    std::string_view part = text.substr(0, colon);
    if (colon == std::string_view::npos) {
      const size_t dot = part.find_first_of(".,");
      if (dot != std::string_view::npos) {
        // Takes at most three digits, and shorter fractions are padded on the right: ".5" gives
        // 500 ms, ".25" gives 250, and ".1239" gives 123.
        std::string digits(part.substr(dot + 1, 3));
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
          return std::nullopt;
        while (digits.size() < 3) digits += '0';
        fraction_ms = std::stoll(digits);
        part = part.substr(0, dot);
      }
    }
    long long value = 0;
    const auto result = std::from_chars(part.data(), part.data() + part.size(), value);
    // The number must fill the whole part, so "12x" or an empty part makes the time unreadable
    // instead of being read as 12.
    if (part.empty() || result.ec != std::errc() || result.ptr != part.data() + part.size())
      return std::nullopt;
    parts.push_back(value);
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  long long seconds = 0;
  // Base 60 from the left, with or without hours: "01:02:03" gives 3723 seconds, "02:03" gives
  // 123.
  for (long long part : parts) seconds = seconds * 60 + part;
  return seconds * 1000 + fraction_ms;
}

// ASS and SSA times hold hundredths, so the last millisecond digit is cut off: 1239 ms becomes
// "0:00:01.23". The other formats keep three digits and get an hours field even where the file had
// none.
std::string format_time(long long ms, std::string_view format) {
  char text[48];
  const long long hours = ms / 3'600'000, minutes = ms / 60'000 % 60, seconds = ms / 1000 % 60;
  if (format == "ass" || format == "ssa") {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", hours, minutes, seconds,
                  ms % 1000 / 10);
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%03lld", hours, minutes, seconds,
                  format == "vtt" ? '.' : ',', ms % 1000);
  }
  return text;
}

// The cue on the trimmed time line, or nothing when it lies outside the range.
std::optional<Cue> moved(Cue cue, long long start, std::optional<long long> end) {
  // A cue that only touches an edge is out. With a range of 10000 to 20000, a cue of 8000 to 12000
  // becomes 0 to 2000, and one of 19000 to 25000 becomes 9000 to 10000.
  if ((end && cue.start >= *end) || cue.end <= start) return std::nullopt;
  cue.start = std::max(cue.start, start) - start;
  cue.end = (end ? std::min(cue.end, *end) : cue.end) - start;
  return cue;
}

// Blank lines are kept as empty views because they separate cue blocks; a final newline adds no
// extra line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

// SubRip and WebVTT: blocks separated by blank lines; a block with a timing line is a cue.
RetimedSubtitle retime_cue_blocks(std::string_view text, std::string_view format, long long start,
                                  std::optional<long long> end) {
  RetimedSubtitle out;
  std::vector<std::string_view> block;
  const auto flush = [&] {
    // Several blank lines in a row flush an empty block, so they shrink to one in the output.
    if (block.empty()) return;
    std::string timing;
    // block.size() stands for "no timing line": it keeps the search going and lets a header or
    // note block be copied unchanged below.
    size_t timing_line = block.size();
    for (size_t i = 0; i < block.size() && timing_line == block.size(); ++i) {
      const size_t arrow = block[i].find("-->");
      if (arrow == std::string_view::npos) continue;
      const std::string_view after = trim(block[i].substr(arrow + 3));
      const size_t end_of_time = after.find_first_of(" \t");
      const auto first = parse_time(block[i].substr(0, arrow));
      const auto last = parse_time(after.substr(0, end_of_time));
      if (!first || !last) break;
      const std::optional<Cue> cue = moved({*first, *last}, start, end);
      // prepare_subtitle_job throws the new text away unless this is set, so a dropped cue must
      // set it as well as a shifted one.
      if (!cue || cue->start != *first || cue->end != *last) out.changed = true;
      // The whole block goes, its number line included; the cues that stay keep their old numbers.
      if (!cue) {
        block.clear();
        return;
      }
      timing = format_time(cue->start, format) + " --> " + format_time(cue->end, format);
      // WebVTT settings after the end time, such as "align:start", are put back with the space
      // before them.
      if (end_of_time != std::string_view::npos) timing += after.substr(end_of_time);
      timing_line = i;
      ++out.cues;
    }
    if (!out.text.empty()) out.text += "\n";
    for (size_t i = 0; i < block.size(); ++i) {
      out.text += i == timing_line ? std::string_view(timing) : block[i];
      out.text += "\n";
    }
    block.clear();
  };
  for (std::string_view line : lines_of(text)) {
    if (trim(line).empty()) {
      flush();
    } else {
      block.push_back(line);
    }
  }
  // The last block often has no blank line after it and would otherwise be lost.
  flush();
  return out;
}

// ASS/SSA: "Dialogue: layer,start,end,..." lines; the rest (styles, comments) stays.
RetimedSubtitle retime_dialogue_lines(std::string_view text, std::string_view format,
                                      long long start, std::optional<long long> end) {
  RetimedSubtitle out;
  for (std::string_view line : lines_of(text)) {
    const std::string_view body = trim(line);
    if (body.rfind("Dialogue:", 0) == 0) {
      const size_t first = body.find(',');
      const size_t second = first == std::string_view::npos ? first : body.find(',', first + 1);
      // Only the first three commas matter, since the spoken text may contain more. A missing
      // comma carries npos through to the test below.
      const size_t third = second == std::string_view::npos ? second : body.find(',', second + 1);
      if (third != std::string_view::npos) {
        const auto from = parse_time(body.substr(first + 1, second - first - 1));
        const auto to = parse_time(body.substr(second + 1, third - second - 1));
        if (from && to) {
          const std::optional<Cue> cue = moved({*from, *to}, start, end);
          if (!cue || cue->start != *from || cue->end != *to) out.changed = true;
          if (!cue) continue;
          out.text += std::string(body.substr(0, first + 1)) + format_time(cue->start, format) +
                      "," + format_time(cue->end, format) + std::string(body.substr(third)) + "\n";
          ++out.cues;
          continue;
        }
      }
    }
    out.text += std::string(line) + "\n";
  }
  return out;
}

}  // namespace

RetimedSubtitle retime_subtitle_text(std::string_view text, std::string_view format, double start,
                                     double end) {
  // Rounds because a product such as 1.005 * 1000 can land just below 1005 and would be truncated
  // to 1004. A negative start counts as 0.
  const long long start_ms = std::max(0LL, std::llround(start * 1000));
  std::optional<long long> end_ms;
  // An end at or before the start leaves end_ms empty, which means no upper limit.
  if (end > start) end_ms = std::llround(end * 1000);
  if (format == "ass" || format == "ssa")
    return retime_dialogue_lines(text, format, start_ms, end_ms);
  return retime_cue_blocks(text, format, start_ms, end_ms);
}

}  // namespace trevana
