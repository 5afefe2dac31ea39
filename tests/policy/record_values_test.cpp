/*
 * Checks the lenient readers that turn a JSON value of any type into a truth value, an integer or
 * a text. A value that has no sensible reading gives nullopt, which callers can tell apart from
 * false or 0. The member readers look up a key first and then convert what they find.
 */
#include "policy/record_values.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace trevana {
namespace {

using json = nlohmann::ordered_json;
namespace rv = record_values;

// Numbers beyond long long clamp to these limits instead of failing, for JSON numbers and for text
// alike.
constexpr long long kMax = std::numeric_limits<long long>::max();
constexpr long long kMin = std::numeric_limits<long long>::min();

// Truth in text comes from a few words and "1", so " +42 " has an integer but no truth.
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so integer text must not pass through
// one. Text comes back untrimmed.
TEST(RecordValues, EveryKindReadsTheSameWayFromEveryType) {
  struct Case {
    json value;
    std::optional<bool> truth;
    std::optional<long long> integer;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {true, true, 1, "true"},
      {false, false, 0, "false"},
      {0, false, 0, "0"},
      {7, true, 7, "7"},
      {-2.9, true, -2, "-2.9"},
      {1e300, true, kMax, "1e+300"},
      {-1e300, true, kMin, "-1e+300"},
      {18446744073709551615ULL, true, kMax, "18446744073709551615"},
      {"on", true, std::nullopt, "on"},
      {" OFF ", false, std::nullopt, " OFF "},
      {"Yes", true, std::nullopt, "Yes"},
      {"", false, std::nullopt, ""},
      {"1", true, 1, "1"},
      {" +42 ", std::nullopt, 42, " +42 "},
      {"9007199254740993", std::nullopt, 9007199254740993LL, "9007199254740993"},
      {"2.5", std::nullopt, 2, "2.5"},
      {"99999999999999999999999", std::nullopt, kMax, "99999999999999999999999"},
      {"nan", std::nullopt, std::nullopt, "nan"},
      {"0x10", std::nullopt, std::nullopt, "0x10"},
      {"maybe", std::nullopt, std::nullopt, "maybe"},
      {nullptr, std::nullopt, std::nullopt, std::nullopt},
      {json::array({1}), std::nullopt, std::nullopt, std::nullopt},
      {json::object({{"a", 1}}), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(rv::truth_of(c.value), c.truth);
    EXPECT_EQ(rv::integer_of(c.value), c.integer);
    EXPECT_EQ(rv::text_of(c.value), c.text);
  }
}

TEST(RecordValues, MembersOfNonObjectsAndNullsAreAbsent) {
  EXPECT_EQ(rv::member_value(json::array({1}), "a"), nullptr);
  // A stored null counts as a missing key.
  EXPECT_EQ(rv::member_value(json{{"a", nullptr}}, "a"), nullptr);
  EXPECT_EQ(rv::member_integer(json{{"a", "12"}}, "a"), 12);
  EXPECT_EQ(rv::member_truth(json{{"a", "no"}}, "a"), false);
  // A missing key gives no answer, not false, so a caller can apply its own default.
  EXPECT_EQ(rv::member_truth(json{{"b", true}}, "a"), std::nullopt);
}

}  // namespace
}  // namespace trevana
