// The state file's fast JSON reader gives the general parser's document for every valid text and
// refuses what the general parser refuses.
#include "queue/state_file_reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <tuple>

namespace trevana {
namespace {

using json = nlohmann::ordered_json;

TEST(StateFileReader, SameDocumentAsTheGeneralParser) {
  const char* texts[] = {
      R"({"version": 1, "items": []})",
      "\xEF\xBB\xBF {\"a\": [1, -2, 3.5, -0.0, 1e3, 2E-2, 18446744073709551615, "
      "-9223372036854775808]}",
      R"([18446744073709551616, -9223372036854775809, 1e-400, 123456789012345678901234567890])",
      R"({"s": "plain", "e": "\" \\ \/ \b \f \n \r \t", "u": "\u00e9\u20ac\ud83c\udfac\u0000"})",
      "{\"raw\": \"S\xC3\xA9ries \xE2\x82\xAC \xF0\x9F\x8E\xAC\"}",
      R"({"dup": 1, "other": 2, "dup": 3})",  // the last value, at the first key's place
      R"({"nested": {"a": {"b": [[], {}, [{"c": null}]]}}, "t": true, "f": false})",
      " \t\r\n[ ] ",
      "0",
  };
  for (const char* text : texts) {
    EXPECT_EQ(read_state_json(text), json::parse(text)) << text;
    EXPECT_EQ(read_state_json(text).dump(), json::parse(text).dump()) << text;  // number kinds too
  }
}

TEST(StateFileReader, ALongItemListReadInTwoPartsKeepsItsOrder) {
  std::string text = "{\"items\": [";
  for (int i = 0; i < 60000; ++i) {
    if (i) text += ",\n";
    text += "{\"id\": " + std::to_string(i) + ", \"src_path\": \"/m/\\u00e9 " + std::to_string(i) +
            ".mkv\", \"plan_info\": {\"crf\": 23, \"tags\": [\"a\", \"b,]}\"]}}";
  }
  text += "]}";
  ASSERT_GT(text.size(), 4u << 20);
  EXPECT_EQ(read_state_json(text), json::parse(text));

  // An error in the second half is reported at its place.
  std::string broken = text;
  const size_t at = broken.rfind("\"crf\": 23");
  broken.replace(at, 9, "\"crf\": 2x");
  try {
    read_state_json(broken);
    ADD_FAILURE() << "accepted";
  } catch (const StateJsonError& e) {
    EXPECT_NE(std::string(e.what()).find("line 60000"), std::string::npos) << e.what();
  }
}

TEST(StateFileReader, RefusesWhatIsNotJson) {
  const std::string texts[] = {
      "",
      "{",
      "{\"a\": 1,}",
      "[1 2]",
      "{\"a\" 1}",
      "{a: 1}",
      "[01]",
      "[1.]",
      "[-]",
      "[1e]",
      "[1e400]",
      "[tru]",
      "[\"unterminated]",
      "[\"tab\tinside\"]",
      "[\"\\x\"]",
      "[\"\\ud83c\"]",
      "[\"\\udfac\"]",
      "[\"\xC3\"]",
      "[\"\xED\xA0\x80\"]",  // an encoded surrogate
      "[\"\xFF\"]",
      "{} []",
  };
  for (const auto& text : texts) {
    EXPECT_THROW(read_state_json(text), StateJsonError) << text.substr(0, 40);
    EXPECT_THROW(std::ignore = json::parse(text), json::exception) << text.substr(0, 40);
  }
  // Nesting is bounded so that hostile input cannot exhaust the stack.
  EXPECT_THROW(read_state_json(std::string(MAX_STATE_JSON_DEPTH + 1, '[') +
                               std::string(MAX_STATE_JSON_DEPTH + 1, ']')),
               StateJsonError);
  EXPECT_NO_THROW(read_state_json(std::string(MAX_STATE_JSON_DEPTH, '[') +
                                  std::string(MAX_STATE_JSON_DEPTH, ']')));
}

}  // namespace
}  // namespace trevana
