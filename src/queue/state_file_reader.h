// Reads the queue state file's JSON text into a document.
//
// The general JSON parser builds a queue of ten thousand items (tens of megabytes, millions of
// values) in seconds; this reader builds the same document several times faster: one pass over
// the text, plain ASCII runs of strings copied in one go, numbers read without a locale, values
// moved into place instead of copied.
//
// It accepts exactly strict JSON (RFC 8259) in UTF-8, with an optional byte order mark, and gives
// the same document the general parser gives: non-negative integers as unsigned numbers, negative
// ones as signed numbers, anything with a fraction or an exponent (or too large for 64 bits) as a
// real; a repeated key in an object keeps the last value at the first key's place. Anything else
// (ill-formed UTF-8, a control character inside a string, a lone surrogate escape, trailing text)
// is an error. Nesting deeper than MAX_STATE_JSON_DEPTH levels is an error too, so hostile input
// cannot exhaust the stack.
//
// Pure function: safe on any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "app/json_parse.h"

namespace trevana {

// The limit of every stored document (app/json_parse.h), which leaves room for the tool documents
// a state file embeds.
inline constexpr int MAX_STATE_JSON_DEPTH = STORED_JSON_MAX_DEPTH;

class StateJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws StateJsonError ("{what} at line {l}, column {c}") when the text is not valid JSON.
nlohmann::ordered_json read_state_json(std::string_view text);

// The same check of the whole text, but the two large documents of each item (the objects under
// "src_info" and "plan_info" of the elements of the top-level "items") are not built: each is
// left as a placeholder giving the place of its text, which deferred_document reads back. A queue
// loads several times faster this way, and each document is built when it is first read.
nlohmann::ordered_json read_state_json_deferred(std::string_view text);

// The members named in `keys` of the object written in `object_text` (valid JSON, as a placeholder
// holds), as an object; the other members are passed over without being built.
nlohmann::ordered_json read_state_json_members(std::string_view object_text,
                                               std::initializer_list<std::string_view> keys);

// Where a placeholder's document lies in the text given to read_state_json_deferred, and whether
// that text is exactly what the state file's writer makes of the document at its place (a file
// edited by hand may hold raw UTF-8, other blanks or other number forms; such a text is read, but
// not written back as it is).
struct DeferredDocument {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t written_form = 1;  // 1: the text is in the written form
};
std::optional<DeferredDocument> deferred_document(const nlohmann::ordered_json& value);

// Marks the placeholders (JSON text never produces binary values).
inline constexpr std::uint8_t DEFERRED_DOCUMENT_SUBTYPE = 0x7D;

}  // namespace trevana
