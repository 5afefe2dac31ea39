/*
 * Serialises the queue by appending to one growing string instead of building a document first.
 * write_state_file_text lays down the top-level keys, runs append_item for every queue entry and
 * hands the buffer to the sink whenever it is full; state_file_text is the same writer with a sink
 * that collects the pieces. Keys known in advance are written by hand in a fixed order, while
 * parts held as JSON values go through the recursive append_state_json. Both routes end in the
 * same string and number helpers, so their escapes and digits agree. Commas, line breaks and the
 * indent before a value are left to whoever writes the surrounding container.
 */
#include "queue/state_file_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "app/text_util.h"

namespace trevana {

namespace {

using json = nlohmann::ordered_json;

constexpr int INDENT = 2;

void indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth * INDENT), ' '); }

void append_hex4(std::string& out, unsigned value) {
  static const char digits[] = "0123456789abcdef";
  out += "\\u";
  out += digits[(value >> 12) & 0xF];
  out += digits[(value >> 8) & 0xF];
  out += digits[(value >> 4) & 0xF];
  out += digits[value & 0xF];
}

// Decodes one well-formed UTF-8 sequence starting at p (the caller checked the whole text).
unsigned decode_utf8(const unsigned char*& p) {
  const unsigned char lead = *p++;
  // ASCII never gets here, so a lead below 0xE0 means two bytes: C3 A9 gives (3 << 6) | 0x29 =
  // 0xE9. Each branch leaves p just past the sequence.
  if (lead < 0xE0) return ((lead & 0x1Fu) << 6) | (*p++ & 0x3Fu);
  if (lead < 0xF0) {
    unsigned cp = (lead & 0x0Fu) << 12;
    cp |= (*p++ & 0x3Fu) << 6;
    return cp | (*p++ & 0x3Fu);
  }
  unsigned cp = (lead & 0x07u) << 18;
  cp |= (*p++ & 0x3Fu) << 12;
  cp |= (*p++ & 0x3Fu) << 6;
  return cp | (*p++ & 0x3Fu);
}

void append_string(std::string& out, const std::string& text) {
  // This check has to come first, because decode_utf8 reads continuation bytes without looking at
  // the end of the text.
  if (!is_well_formed_utf8(text)) {
    // Rare (a file name that is not UTF-8): the library's own replacement rules, exactly.
    out += json(text).dump(-1, ' ', true, json::error_handler_t::replace);
    return;
  }
  out += '"';
  // Unsigned bytes keep the range tests below right where plain char is signed; 0xC3 would
  // otherwise compare as negative.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const auto* run = p;
    while (p < end && *p >= 0x20 && *p < 0x7F && *p != '"' && *p != '\\') ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    // The text ended with a plain run, so there is no byte left to read at p.
    if (p == end) break;
    const unsigned char c = *p;
    switch (c) {
      case '"':
        out += "\\\"";
        ++p;
        continue;
      case '\\':
        out += "\\\\";
        ++p;
        continue;
      case '\b':
        out += "\\b";
        ++p;
        continue;
      case '\t':
        out += "\\t";
        ++p;
        continue;
      case '\n':
        out += "\\n";
        ++p;
        continue;
      case '\f':
        out += "\\f";
        ++p;
        continue;
      case '\r':
        out += "\\r";
        ++p;
        continue;
      default:
        break;
    }
    if (c < 0x80) {  // other control characters and DEL
      append_hex4(out, c);
      ++p;
      continue;
    }
    // This moves p past the whole sequence, so there is no ++p as in the branches above.
    const unsigned cp = decode_utf8(p);
    if (cp <= 0xFFFF) {
      append_hex4(out, cp);
    } else {
      // Surrogate pair: 0xD7C0 is 0xD800 less 0x10000 >> 10, which saves subtracting 0x10000
      // first. U+1F600 gives 0xD7C0 + 0x7D = d83d, then 0xDC00 + 0x200 = de00.
      append_hex4(out, 0xD7C0u + (cp >> 10));
      append_hex4(out, 0xDC00u + (cp & 0x3FFu));
    }
  }
  out += '"';
}

template <class Int>
void append_integer(std::string& out, Int value) {
  // The longest 64-bit values take 20 characters, so the conversion cannot run out of room.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_real(std::string& out, double value) {
  // JSON has no notation for NaN or the infinities.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  // The library's own routine rather than std::to_chars, which would write 1.0 as "1". It adds no
  // terminator, so the returned end sets the length.
  char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// `"key": ` at the given depth.
void append_key(std::string& out, std::string_view key, int depth) {
  indent(out, depth);
  out += '"';
  out += key;  // the item keys are plain ASCII
  out += "\": ";
}

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_string(out, *text);
  } else {
    out += "null";
  }
}

// An item's quick record: rendered once and reused by later saves for as long as the record stays
// unchanged (a record read from the file and never changed writes its text back as it was read).
void append_quick_record(std::string& out, const QuickRecord& record, int depth) {
  out += record
             .rendered(depth,
                       [depth](const json& value) {
                         std::string text;
                         append_state_json(text, value, depth);
                         return text;
                       })
             .text;
}

// The texts of the plans of one write: the items of one add share a plan, which is written once
// and copied for each of them.
class PlanTexts {
 public:
  // Plans are matched by address, not content, and the text keeps the depth of the first call, so
  // one PlanTexts must serve a single depth. It must not outlive the plans either, since a reused
  // address would return the old text. The returned reference survives later insertions.
  const std::string& text(const SharedItemPlan& plan, int depth) {
    auto [place, added] = texts_.try_emplace(plan.get());
    if (added) append_state_json(place->second, plan->to_json(), depth);
    return place->second;
  }

 private:
  std::unordered_map<const ItemPlan*, std::string> texts_;
};

// The caller has already indented the opening brace. At depth 2 the keys get six spaces and the
// closing brace four.
void append_item(std::string& out, const QueueItem& item, int depth, PlanTexts& plans) {
  out += "{\n";
  const int inner = depth + 1;
  append_key(out, "id", inner);
  append_integer(out, item.id);
  out += ",\n";
  append_key(out, "src_path", inner);
  append_string(out, item.src_path);
  out += ",\n";
  append_key(out, "dest_folder", inner);
  append_string(out, item.dest_folder);
  out += ",\n";
  append_key(out, "status", inner);
  append_string(out, std::string(item_status_text(item)));
  out += ",\n";
  append_key(out, "attempts", inner);
  append_integer(out, item.attempts);
  out += ",\n";
  append_key(out, "last_error", inner);
  append_optional_text(out, item.last_error);
  out += ",\n";
  append_key(out, "output_path", inner);
  append_optional_text(out, item.output_path);
  out += ",\n";
  append_key(out, "source_root", inner);
  append_string(out, item.source_root);
  out += ",\n";
  append_key(out, "original_size", inner);
  append_integer(out, item.original_size);
  out += ",\n";
  append_key(out, "output_size", inner);
  append_integer(out, item.output_size);
  out += ",\n";
  append_key(out, "force_run_once", inner);
  append_bool(out, item.force_run_once);
  out += ",\n";
  append_key(out, "verification", inner);
  append_optional_text(out, item.verification);
  out += ",\n";
  append_key(out, "proof", inner);
  append_optional_text(out, item.proof);
  out += ",\n";
  append_key(out, "skip_reason", inner);
  append_optional_text(out, item.skip_reason);
  out += ",\n";
  append_key(out, "src_info", inner);
  append_quick_record(out, item.src_info, inner);
  out += ",\n";
  append_key(out, "plan_info", inner);
  out += plans.text(item.plan, inner);
  out += '\n';
  indent(out, depth);
  out += '}';
}

}  // namespace

void append_state_json(std::string& out, const json& value, int depth) {
  switch (value.type()) {
    case json::value_t::object: {
      // Without this case an empty object would be spread over several lines.
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        indent(out, depth + 1);
        append_string(out, it.key());
        out += ": ";
        append_state_json(out, it.value(), depth + 1);
      }
      out += '\n';
      indent(out, depth);
      out += '}';
      return;
    }
    case json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ",\n";
        first = false;
        indent(out, depth + 1);
        append_state_json(out, element, depth + 1);
      }
      out += '\n';
      indent(out, depth);
      out += ']';
      return;
    }
    case json::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      return;
    case json::value_t::boolean:
      append_bool(out, value.get<bool>());
      return;
    case json::value_t::number_integer:
      append_integer(out, value.get<std::int64_t>());
      return;
    // Kept apart from the signed case because values above 2^63 - 1 do not fit an int64_t.
    case json::value_t::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      return;
    case json::value_t::number_float:
      append_real(out, value.get<double>());
      return;
    case json::value_t::null:
    case json::value_t::discarded:
      out += "null";
      return;
    case json::value_t::binary:
      out += value.dump(-1, ' ', true, json::error_handler_t::replace);
      return;
  }
}

void write_state_file_text(const std::string& default_output, int concurrent_encodes,
                           const std::vector<QueueItem>& items,
                           const std::function<void(std::string_view)>& sink, size_t chunk_size) {
  std::string out;
  // Guesses 8 KiB per item, capped at a chunk, plus 64 KiB for the item that overruns it. Ten
  // items with the default chunk reserve 86,016 + 65,536 bytes. A low guess only costs a
  // reallocation.
  out.reserve(std::min(chunk_size, items.size() * 8192 + 4096) + (size_t{64} << 10));
  const auto flush_if_full = [&] {
    if (out.size() < chunk_size) return;
    sink(out);
    // The sink's view points into this buffer, so the sink must use or copy the piece before it
    // returns.
    out.clear();  // keeps its memory for the next piece
  };
  PlanTexts plans;
  out += "{\n";
  append_key(out, "version", 1);
  out += "1,\n";
  append_key(out, "default_output", 1);
  append_string(out, default_output);
  out += ",\n";
  append_key(out, "concurrent_encodes", 1);
  append_integer(out, concurrent_encodes);
  out += ",\n";
  append_key(out, "items", 1);
  if (items.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (size_t i = 0; i < items.size(); ++i) {
      // The comma belongs to the following item, so a piece may start with one; pieces are valid
      // JSON only when joined.
      if (i > 0) out += ",\n";
      indent(out, 2);
      append_item(out, items[i], ITEM_DOCUMENT_DEPTH - 1, plans);
      flush_if_full();
    }
    out += '\n';
    indent(out, 1);
    out += ']';
  }
  out += "\n}";
  // Runs even right after a flush: the closing lines are still in the buffer, so the sink is
  // called at least once.
  sink(out);
}

std::string state_file_text(const std::string& default_output, int concurrent_encodes,
                            const std::vector<QueueItem>& items) {
  std::string text;
  write_state_file_text(
      default_output, concurrent_encodes, items,
      [&](std::string_view piece) {
        // With the largest possible chunk size the buffer never counts as full, so the text
        // arrives as one piece and is copied once.
        if (text.empty()) {
          text.assign(piece);
        } else {
          text.append(piece);
        }
      },
      std::numeric_limits<size_t>::max());
  return text;
}

}  // namespace trevana
