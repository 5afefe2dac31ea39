// Parsing JSON text from files and tools with a bound on its nesting.
//
// The library parser itself does not recurse, but copying, comparing and writing a document do,
// one stack frame per level: a file of a few hundred kilobytes nested tens of thousands deep
// overflows the stack in the first copy. Every JSON text that comes from outside the program (the
// queue state file, ffprobe's output) is parsed here, and a text nested deeper than its limit is
// treated like any other unreadable text. The limits leave room for what the program builds on top
// of a parsed document: a stream object of ffprobe is stored inside an item of the state file,
// about five levels further in, so the state file's limit is well above the probe's.
//
// Pure functions: safe on any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace trevana {

// ffprobe prints about five levels; anything past this is hostile or broken.
inline constexpr int TOOL_JSON_MAX_DEPTH = 32;
// Documents the program stores (the queue state file), which embed tool documents.
inline constexpr int STORED_JSON_MAX_DEPTH = 64;

// The deepest nesting of arrays and objects in `text` (a bare value is 0, "[]" is 1), counting
// brackets outside strings only. Stops and answers `limit + 1` as soon as the text goes deeper
// than `limit`. Does not check that the text is valid JSON.
int json_nesting_depth(std::string_view text, int limit);

// Parses `text`; throws std::runtime_error with the parser's message when it is not valid JSON, or
// "JSON nested deeper than {max_depth} levels" when it is nested too deep.
nlohmann::ordered_json parse_json_bounded(std::string_view text, int max_depth);

// The same without exceptions: nothing when the text is invalid or too deep.
std::optional<nlohmann::ordered_json> try_parse_json_bounded(std::string_view text, int max_depth);

}  // namespace trevana
