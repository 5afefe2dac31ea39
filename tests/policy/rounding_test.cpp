/*
 * Checks that round_half_even goes to the nearest integer and sends exact halves to the even
 * neighbour on both sides of zero: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
 */
#include "policy/rounding.h"

#include <gtest/gtest.h>

namespace trevana {
namespace {

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
  struct Case {
    double value;
    long long expected;
  };
  const Case cases[] = {
      {0.5, 0},    {1.5, 2},    {2.5, 2},      {3.5, 4},     {-0.5, 0},
      {-2.5, -2},  {-3.5, -4},  {52.5, 52},    {408.5, 408}, {281.25, 281},
      {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {0.0, 0},     {1e12 + 0.5, 1000000000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_half_even(c.value), c.expected) << c.value;
  }
}

}  // namespace
}  // namespace trevana
