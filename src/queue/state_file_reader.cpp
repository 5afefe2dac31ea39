#include "queue/state_file_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <deque>
#include <exception>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace trevana {

namespace {

using json = nlohmann::ordered_json;

class Reader {
 public:
  explicit Reader(std::string_view text, bool defer_item_documents = false)
      : p_(text.data()),
        begin_(text.data()),
        end_(text.data() + text.size()),
        defer_(defer_item_documents) {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  }

  // The members of the object at p_ named in `keys` (the last one when a key repeats); the
  // others are checked and passed over.
  json members(std::initializer_list<std::string_view> keys) {
    json picked = json::object();
    skip_blanks();
    if (p_ == end_ || *p_ != '{') return picked;
    ++p_;
    skip_blanks();
    if (p_ != end_ && *p_ == '}') return picked;
    for (;;) {
      std::string key;
      read_key(key);
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
        picked[key] = read_value(1);
      } else {
        skip_value(1);
      }
      skip_blanks();
      if (p_ == end_) fail("unexpected end of text");
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') return picked;
      fail("expected ',' or '}'");
    }
  }

  json document() {
    skip_blanks();
    json value = read_value(0);
    skip_blanks();
    if (p_ != end_) fail("unexpected text after the document");
    return value;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    long line = 1;
    const char* line_start = begin_;
    for (const char* c = begin_; c < p_ && c < end_; ++c) {
      if (*c == '\n') {
        ++line;
        line_start = c + 1;
      }
    }
    throw StateJsonError(std::string(what) + " at line " + std::to_string(line) + ", column " +
                         std::to_string(p_ - line_start + 1));
  }

  // An object's key and its ':' with the blanks around them, leaving p_ at the value.
  void read_key(std::string& key) {
    skip_blanks();
    if (p_ == end_ || *p_ != '"') fail("expected a key");
    read_string(key);
    if (!track_form_) {
      skip_blanks();
    } else {
      note_form(blank_run().empty());
    }
    if (p_ == end_ || *p_ != ':') fail("expected ':'");
    ++p_;
    if (!track_form_) {
      skip_blanks();
    } else {
      note_form(blank_run() == " ");
    }
  }

  void skip_blanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  void expect_word(const char* word, size_t length) {
    if (static_cast<size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) {
      fail("invalid literal");
    }
    p_ += length;
  }

  json read_value(int depth) {
    if (p_ == end_) fail("unexpected end of text");
    switch (*p_) {
      case '{':
        return read_object(depth + 1);
      case '[':
        return read_array(depth + 1);
      case '"': {
        json value(json::value_t::string);
        read_string(value.get_ref<std::string&>());
        return value;
      }
      case 't':
        expect_word("true", 4);
        return json(true);
      case 'f':
        expect_word("false", 5);
        return json(false);
      case 'n':
        expect_word("null", 4);
        return json(nullptr);
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return read_number();
        fail("unexpected character");
    }
  }

  json read_object(int depth) {
    if (depth > MAX_STATE_JSON_DEPTH) fail("nesting too deep");
    ++p_;  // {
    json value(json::value_t::object);
    skip_blanks();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return value;
    }
    // Members are gathered in a list kept per depth and moved into the map at its final size, so
    // the map never grows (and moves its members) while it is read.
    auto& members = scratch_members(depth);
    const size_t first = members.size();
    for (;;) {
      std::string key;
      read_key(key);
      json member;
      if (defer_ && depth == ITEM_DEPTH && in_items_ && p_ != end_ && *p_ == '{' &&
          (key == "src_info" || key == "plan_info")) {
        const char* start = p_;
        track_form_ = true;
        in_written_form_ = true;
        skip_value(depth);  // checked as strictly as reading it, but nothing is built
        track_form_ = false;
        member = deferred_placeholder(start, p_, in_written_form_);
      } else if (defer_ && depth == 1 && key == "items") {
        in_items_ = true;
        member = read_value(depth);
        in_items_ = false;
      } else {
        member = read_value(depth);
      }
      bool replaced = false;  // a repeated key keeps the last value at the first key's place
      for (size_t i = first; i < members.size(); ++i) {
        if (members[i].first == key) {
          members[i].second = std::move(member);
          replaced = true;
          break;
        }
      }
      if (!replaced) members.emplace_back(std::move(key), std::move(member));
      skip_blanks();
      if (p_ == end_) fail("unexpected end of text");
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        break;
      }
      fail("expected ',' or '}'");
    }
    // The ordered map's own insert searches for each key; the keys are already unique here.
    auto& map = static_cast<std::vector<std::pair<const std::string, json>>&>(
        value.get_ref<json::object_t&>());
    map.reserve(members.size() - first);
    for (size_t i = first; i < members.size(); ++i) {
      map.emplace_back(std::move(members[i].first), std::move(members[i].second));
    }
    members.resize(first);
    return value;
  }

  json read_array(int depth) {
    if (depth > MAX_STATE_JSON_DEPTH) fail("nesting too deep");
    json value(json::value_t::array);
    auto& elements = value.get_ref<json::array_t&>();
    if (!helper_ && static_cast<size_t>(end_ - p_) >= PARALLEL_ARRAY_BYTES &&
        read_array_in_two(depth, elements)) {
      return value;
    }
    ++p_;  // [
    skip_blanks();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return value;
    }
    auto& scratch = scratch_elements(depth);
    const size_t first = scratch.size();
    for (;;) {
      skip_blanks();
      scratch.push_back(read_value(depth));
      skip_blanks();
      if (p_ == end_) fail("unexpected end of text");
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        break;
      }
      fail("expected ',' or ']'");
    }
    elements.reserve(scratch.size() - first);
    std::move(scratch.begin() + static_cast<std::ptrdiff_t>(first), scratch.end(),
              std::back_inserter(elements));
    scratch.resize(first);
    return value;
  }

  // The items' own objects: the top-level object is depth 1, "items" depth 2, an item depth 3.
  static constexpr int ITEM_DEPTH = 3;

  // The text's place (offset and length), not a copy of it.
  json deferred_placeholder(const char* start, const char* end, bool written_form) const {
    const DeferredDocument place{static_cast<std::uint64_t>(start - begin_),
                                 static_cast<std::uint64_t>(end - start),
                                 written_form ? std::uint64_t{1} : std::uint64_t{0}};
    std::vector<std::uint8_t> bytes(sizeof place);
    std::memcpy(bytes.data(), &place, sizeof place);
    return json::binary(std::move(bytes), DEFERRED_DOCUMENT_SUBTYPE);
  }

  // Checks the value at p_ exactly as read_value would (the same errors at the same places) and
  // moves past it without building anything.
  void skip_value(int depth) {
    if (p_ == end_) fail("unexpected end of text");
    switch (*p_) {
      case '{':
        skip_container(depth + 1, '}');
        return;
      case '[':
        skip_container(depth + 1, ']');
        return;
      case '"':
        skipped_.clear();
        read_string(skipped_);
        return;
      case 't':
        expect_word("true", 4);
        return;
      case 'f':
        expect_word("false", 5);
        return;
      case 'n':
        expect_word("null", 4);
        return;
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
          read_number();
          return;
        }
        fail("unexpected character");
    }
  }

  // A container's layout is checked against the written form as it is passed over: members on
  // lines of their own indented by `depth` levels, the closing bracket by `depth - 1`.
  void skip_container(int depth, char close) {
    if (depth > MAX_STATE_JSON_DEPTH) fail("nesting too deep");
    const bool object = close == '}';
    ++p_;
    std::string_view blanks = blank_run();
    if (p_ != end_ && *p_ == close) {
      note_form(blanks.empty());
      ++p_;
      return;
    }
    for (;;) {
      note_form(is_line_indent(blanks, depth));
      if (object) {
        skipped_.clear();
        read_key(skipped_);
      }
      skip_value(depth);
      blanks = blank_run();
      if (p_ == end_) fail("unexpected end of text");
      if (*p_ == ',') {
        note_form(blanks.empty());
        ++p_;
        blanks = blank_run();
        continue;
      }
      if (*p_ == close) {
        note_form(is_line_indent(blanks, depth - 1));
        ++p_;
        return;
      }
      fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
    }
  }

  // The written form of an item's document is what the file's writer makes of it (2-space
  // indent, ASCII with lower-case \u escapes, shortest numbers). A document read in another form
  // (a file edited by hand) is not written back as read. Repeated keys are not looked for: read
  // back, such a text gives the document it was read as.
  void note_form(bool written) {
    if (track_form_ && !written) in_written_form_ = false;
  }

  std::string_view blank_run() {
    const char* start = p_;
    skip_blanks();
    return std::string_view(start, static_cast<size_t>(p_ - start));
  }

  static bool is_line_indent(std::string_view blanks, int levels) {
    const size_t spaces = static_cast<size_t>(levels) * 2;
    return blanks.size() == spaces + 1 && blanks[0] == '\n' &&
           blanks.find_first_not_of(' ', 1) == std::string_view::npos;
  }

  // Whether a \u escape of `code` is the one the writer makes: control characters without a short
  // form, DEL and everything past ASCII, in lower-case hexadecimal.
  static bool is_written_escape(std::uint32_t code, const char* hex) {
    for (int i = 0; i < 4; ++i)
      if (hex[i] >= 'A' && hex[i] <= 'F') return false;
    if (code < 0x20)
      return code != '\b' && code != '\t' && code != '\n' && code != '\f' && code != '\r';
    return code >= 0x7F;
  }

  // A long array (the queue's items) is read by two threads: its elements are found with a quick
  // scan, and the second half is read on a helper thread while this one reads the first half.
  // False (nothing consumed) when the scan finds something amiss; the plain reading then reports
  // the error at its place.
  bool read_array_in_two(int depth, json::array_t& elements) {
    std::vector<const char*> starts;
    const char* after = nullptr;
    if (!scan_array(starts, after) || starts.size() < 2) return false;
    const size_t half = starts.size() / 2;
    std::vector<json> second;
    std::exception_ptr second_error;
    std::thread helper([&] {
      try {
        Reader reader(*this, starts[half]);
        second.reserve(starts.size() - half);
        for (size_t i = half; i < starts.size(); ++i) {
          reader.p_ = starts[i];
          second.push_back(reader.read_value(depth));
          reader.skip_blanks();
          if (reader.p_ == reader.end_ || (*reader.p_ != ',' && *reader.p_ != ']')) {
            reader.fail("expected ',' or ']'");
          }
        }
      } catch (...) {
        second_error = std::current_exception();
      }
    });
    try {
      elements.reserve(starts.size());
      for (size_t i = 0; i < half; ++i) {
        p_ = starts[i];
        elements.push_back(read_value(depth));
        skip_blanks();
        if (p_ == end_ || *p_ != ',') fail("expected ','");
      }
    } catch (...) {
      helper.join();
      throw;
    }
    helper.join();
    if (second_error) std::rethrow_exception(second_error);
    std::move(second.begin(), second.end(), std::back_inserter(elements));
    p_ = after;
    return true;
  }

  // From p_ at '[': the start of every element and the position after the closing ']', found
  // without reading values (strings are skipped whole, brackets counted). Does not move p_.
  bool scan_array(std::vector<const char*>& starts, const char*& after) const {
    const char* c = p_ + 1;
    auto blanks = [&] {
      while (c != end_ && (*c == ' ' || *c == '\n' || *c == '\r' || *c == '\t')) ++c;
    };
    blanks();
    if (c != end_ && *c == ']') return false;  // empty: nothing to share
    int nesting = 0;
    starts.push_back(c);
    while (c != end_) {
      const char ch = *c;
      if (ch == '"') {
        for (++c; c != end_ && *c != '"'; ++c) {
          if (*c == '\\' && ++c == end_) return false;
        }
        if (c == end_) return false;
        ++c;
        continue;
      }
      if (ch == '[' || ch == '{') {
        ++nesting;
      } else if (ch == ']' || ch == '}') {
        if (nesting == 0) {
          if (ch != ']') return false;
          after = c + 1;
          return true;
        }
        --nesting;
      } else if (ch == ',' && nesting == 0) {
        ++c;
        blanks();
        starts.push_back(c);
        continue;
      }
      ++c;
    }
    return false;
  }

  std::vector<std::pair<std::string, json>>& scratch_members(int depth) {
    if (member_scratch_.size() <= static_cast<size_t>(depth)) member_scratch_.resize(depth + 1);
    return member_scratch_[static_cast<size_t>(depth)];
  }
  std::vector<json>& scratch_elements(int depth) {
    if (element_scratch_.size() <= static_cast<size_t>(depth)) element_scratch_.resize(depth + 1);
    return element_scratch_[static_cast<size_t>(depth)];
  }

  static void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::uint32_t read_hex4() {
    if (end_ - p_ < 4) fail("invalid \\u escape");
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        fail("invalid \\u escape");
      }
    }
    return code;
  }

  // One UTF-8 sequence starting at p_ (a byte >= 0x80), checked as RFC 3629 requires.
  void copy_utf8_sequence(std::string& out) {
    const auto b0 = static_cast<unsigned char>(*p_);
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      fail("ill-formed UTF-8");
    }
    if (end_ - p_ < length) fail("ill-formed UTF-8");
    for (int i = 1; i < length; ++i) {
      const auto b = static_cast<unsigned char>(p_[i]);
      if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) fail("ill-formed UTF-8");
    }
    out.append(p_, static_cast<size_t>(length));
    p_ += length;
  }

  void read_string(std::string& out) {
    ++p_;  // opening quote
    for (;;) {
      // The plain run up to the next quote, escape, control character or non-ASCII byte.
      const char* run = p_;
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      out.append(run, static_cast<size_t>(p_ - run));
      if (track_form_ && std::memchr(run, 0x7F, static_cast<size_t>(p_ - run))) note_form(false);
      if (p_ == end_) fail("unterminated string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return;
      }
      if (c < 0x20) fail("control character in a string");
      if (c >= 0x80) {
        note_form(false);  // the written form escapes everything past ASCII
        copy_utf8_sequence(out);
        continue;
      }
      ++p_;  // backslash
      if (p_ == end_) fail("unterminated string");
      switch (*p_++) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          note_form(false);
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          const char* hex = p_;
          std::uint32_t code = read_hex4();
          note_form(is_written_escape(code, hex));
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail("lone surrogate escape");
            p_ += 2;
            const char* low_hex = p_;
            const std::uint32_t low = read_hex4();
            note_form(is_written_escape(low, low_hex));
            if (low < 0xDC00 || low > 0xDFFF) fail("lone surrogate escape");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            fail("lone surrogate escape");
          }
          append_utf8(out, code);
          break;
        }
        default:
          fail("invalid escape");
      }
    }
  }

  json read_number() {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') fail("invalid number");
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') fail("invalid number");
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') fail("invalid number");
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (integral) {
      if (negative) {
        std::int64_t value = 0;
        const auto r = std::from_chars(start, p_, value);
        if (r.ec == std::errc() && r.ptr == p_) {
          note_form(value != 0);  // "-0" is written "0"
          return json(value);
        }
      } else {
        std::uint64_t value = 0;
        const auto r = std::from_chars(start, p_, value);
        if (r.ec == std::errc() && r.ptr == p_) return json(value);
      }
      // Too large for 64 bits: a real, as the general parser reads it.
    }
    double value = 0;
    const auto r = std::from_chars(start, p_, value);
    if (r.ptr != p_) fail("invalid number");
    if (r.ec == std::errc::result_out_of_range) {
      // Too small reads as zero; too large is refused, as the general parser refuses it.
      const char* exponent = start;
      while (exponent != p_ && *exponent != 'e' && *exponent != 'E') ++exponent;
      const char* digits = negative ? start + 1 : start;
      const bool tiny = exponent != p_ ? exponent[1] == '-' : *digits == '0';
      if (!tiny) fail("number out of range");
      value = negative ? -0.0 : 0.0;
    }
    if (track_form_) {
      // Reals are written in their shortest form that reads back the same.
      char written[64];
      const char* written_end =
          nlohmann::detail::to_chars(written, written + sizeof written, value);
      note_form(std::string_view(written, static_cast<size_t>(written_end - written)) ==
                std::string_view(start, static_cast<size_t>(p_ - start)));
    }
    return json(value);
  }

  static constexpr size_t PARALLEL_ARRAY_BYTES = 4u << 20;

  // A helper reading a part of `owner`'s text (positions and errors refer to the whole text).
  Reader(const Reader& owner, const char* at)
      : p_(at),
        begin_(owner.begin_),
        end_(owner.end_),
        helper_(true),
        defer_(owner.defer_),
        in_items_(owner.in_items_) {}

  const char* p_;
  const char* begin_;
  const char* end_;
  bool helper_ = false;
  bool defer_ = false;     // item documents become placeholders (see read_state_json_deferred)
  bool in_items_ = false;  // reading the value of the top-level "items"
  bool track_form_ = false;      // passing over an item's document: compare with the written form
  bool in_written_form_ = true;  // what the comparison found so far
  std::string skipped_;    // scratch for the strings of a skipped value
  // Scratch lists per depth; a deque, not a vector, so a reference stays valid while a deeper
  // level adds its own list.
  std::deque<std::vector<std::pair<std::string, json>>> member_scratch_;
  std::deque<std::vector<json>> element_scratch_;
};

}  // namespace

nlohmann::ordered_json read_state_json(std::string_view text) { return Reader(text).document(); }

nlohmann::ordered_json read_state_json_deferred(std::string_view text) {
  return Reader(text, true).document();
}

nlohmann::ordered_json read_state_json_members(std::string_view object_text,
                                               std::initializer_list<std::string_view> keys) {
  return Reader(object_text).members(keys);
}

std::optional<DeferredDocument> deferred_document(const nlohmann::ordered_json& value) {
  if (!value.is_binary() || !value.get_binary().has_subtype() ||
      value.get_binary().subtype() != DEFERRED_DOCUMENT_SUBTYPE ||
      value.get_binary().size() != sizeof(DeferredDocument))
    return std::nullopt;
  DeferredDocument place;
  std::memcpy(&place, value.get_binary().data(), sizeof place);
  return place;
}

}  // namespace trevana
