#include "app/json_parse.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace trevana {
namespace {

std::string nested(int depth, const std::string& inner = "1") {
  return std::string(static_cast<size_t>(depth), '[') + inner +
         std::string(static_cast<size_t>(depth), ']');
}

TEST(JsonParse, NestingIsCountedOutsideStringsOnly) {
  struct Case {
    std::string text;
    int depth;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"12", 0},
      {"[]", 1},
      {R"({"a": [1, {"b": []}], "c": {}})", 4},
      {R"(["[[[[", "{{{"])", 1},
      {R"(["a\"[[[["])", 1},         // an escaped quote does not end the string
      {R"(["a\\", [[1]]])", 3},      // an escaped backslash does not escape the quote
      {R"(["a\\\"[[", 1])", 1},      // three backslashes: the quote is escaped again
      {"]]]][", 1},                  // closing brackets never go below zero
      {R"(["unterminated [[[)", 1},  // an open string hides the rest
      {nested(5000), 65},            // stops counting past the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(json_nesting_depth(c.text, 64), c.depth);
  }
}

TEST(JsonParse, TooDeepOrInvalidTextIsRefusedAndTheLimitItselfIsAccepted) {
  const std::string at_limit = nested(STORED_JSON_MAX_DEPTH);
  const nlohmann::ordered_json document = parse_json_bounded(at_limit, STORED_JSON_MAX_DEPTH);
  // What the program does with a document it accepted: copy, compare and write it.
  const nlohmann::ordered_json copy = document;
  EXPECT_EQ(copy, document);
  EXPECT_EQ(copy.dump(), at_limit);

  for (const std::string& text :
       {nested(STORED_JSON_MAX_DEPTH + 1), nested(70000), std::string("{\"a\": [1, }")}) {
    SCOPED_TRACE(text.substr(0, 20));
    EXPECT_THROW(parse_json_bounded(text, STORED_JSON_MAX_DEPTH), std::runtime_error);
    EXPECT_FALSE(try_parse_json_bounded(text, STORED_JSON_MAX_DEPTH));
  }
  EXPECT_TRUE(try_parse_json_bounded(R"({"k": "[[[[[[[["})", 1));
}

}  // namespace
}  // namespace trevana
