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

#include <nlohmann/json.hpp>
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

}  // namespace trevana
