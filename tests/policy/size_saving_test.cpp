#include "policy/size_saving.h"

#include <gtest/gtest.h>

namespace trevana {
namespace {

TEST(SizeSavingTest, AnOutputMustSaveWhatIsAsked) {
  const struct {
    long long source, output;
    double asked;
    std::optional<std::string> reason;
  } cases[] = {
      {1000, 950, 5, std::nullopt},  // exactly 5 %
      {1000, 200, 5, std::nullopt},
      {1000, 954, 5, "Kept the original: the output was 4 % smaller, 5 % asked"},  // 4.6 %
      {1000, 1003, 5, "Kept the original: the output was 1 % larger, 5 % asked"},  // 0.3 %
      {1000, 1500, 0, "Kept the original: the output was 50 % larger, 0 % asked"},
      {1000, 1000, 0, std::nullopt},
      {0, 10, 5, std::nullopt},  // an empty source leaves nothing to compare
  };
  for (const auto& c : cases)
    EXPECT_EQ(size_saving_shortfall(c.source, c.output, c.asked), c.reason)
        << c.source << " -> " << c.output;
}

TEST(SizeSavingTest, AProjectionStopsAnEncodeOnlyWellPastTheLimit) {
  const struct {
    long long written;
    double done;
    std::optional<std::string> reason;
  } cases[] = {
      {900, 0.29, std::nullopt},  // too early to tell
      {297, 0.30, std::nullopt},  // heading for 990: 1 % smaller, within the margin of 5 % asked
      {360, 0.30,
       "Kept the original: the output was heading for 20 % larger, 5 % asked "
       "(stopped at 30 %)"},
      {300, 0.50, std::nullopt},   // heading for 600: 40 % smaller
      {2000, 0.90, std::nullopt},  // nearly done: the final size decides
  };
  for (const auto& c : cases)
    EXPECT_EQ(projected_size_shortfall(1000, c.written, c.done, 5), c.reason)
        << c.written << " at " << c.done;
}

}  // namespace
}  // namespace trevana
