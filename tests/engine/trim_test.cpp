/*
 * Checks how a clip's start and end become seek arguments for an encode, how they become an ffplay
 * preview command, and how typed times are parsed and printed. clip_arguments is tried on a stored
 * plan and on live settings, where it also writes corrected values back. Both commands carry
 * seconds with three decimals, but the encode gets an end position and the preview a length.
 */
#include "engine/trim.h"

#include <gtest/gtest.h>

#include "engine/encode_plan.h"
#include "engine/settings.h"

namespace trevana {
namespace {

using nlohmann::ordered_json;
using Args = std::vector<std::string>;

TEST(ClipArgsTest, PlanRanges) {
  struct Case {
    const char* name;
    ordered_json plan;
    Args args;
  };
  // Takes JSON values rather than doubles so that a case can store its times as text.
  const auto range = [](ordered_json start, ordered_json end) {
    return ordered_json{{"clip_enabled", true}, {"clip_start", start}, {"clip_end", end}};
  };
  // An end before the start is raised to it, so 30.25 to 20 becomes an empty range and "-to" is
  // left out. A start of -5 counts as 0 and needs no "-ss". Without "clip_enabled" the times are
  // ignored.
  const Case cases[] = {
      {"whole source", range(0, 0), {}},
      {"trimming off", ordered_json{{"clip_start", 5}, {"clip_end", 10}}, {}},
      {"absent plan keys", ordered_json::object(), {}},
      {"range", range(12.5, 20), {"-ss", "12.500", "-to", "20.000"}},
      {"end before start becomes the start", range(30.25, 20), {"-ss", "30.250"}},
      {"negative start", range(-5, 10), {"-to", "10.000"}},
      {"no end", range(100, 0), {"-ss", "100.000"}},
      {"numbers stored as text", range("7.25", "9"), {"-ss", "7.250", "-to", "9.000"}},
      {"unreadable values count as 0", range("soon", "later"), {}},
      {"switch stored as text",
       ordered_json{{"clip_enabled", "true"}, {"clip_start", 1}},
       {"-ss", "1.000"}},
  };
  // Stored plans, read as the encode reads them.
  for (const Case& c : cases)
    EXPECT_EQ(clip_arguments(EncodePlan::from_json(c.plan)), c.args) << c.name;
}

TEST(ClipArgsTest, LiveSettingsAreCorrectedInPlace) {
  Settings settings;
  settings.at("clip_start").set(30.25);
  settings.at("clip_end").set(20.0);
  EXPECT_EQ(clip_arguments(settings), Args{});  // trimming off: nothing read, nothing written
  EXPECT_DOUBLE_EQ(settings.real("clip_end"), 20.0);

  settings.at("clip_enabled").set(true);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(clip_arguments(settings), (Args{"-ss", "30.250"}));
  EXPECT_DOUBLE_EQ(settings.real("clip_start"), 30.25);
  EXPECT_DOUBLE_EQ(settings.real("clip_end"), 30.25);

  // Trimming is still on from the step above, so only the two times are replaced.
  settings.at("clip_start").set(-5.0);
  settings.at("clip_end").set(10.0);
  EXPECT_EQ(clip_arguments(settings), (Args{"-to", "10.000"}));
  EXPECT_DOUBLE_EQ(settings.real("clip_start"), 0.0);
}

TEST(ClipPreviewTest, LengthInsteadOfEndPosition) {
  const std::string ffplay = "/opt/trevana/ffplay";
  const std::string clip = "/media/clip one.mkv";
  // 25 - 10 gives the 15 seconds after "-t". The path with a space stays one argument, without
  // quoting.
  EXPECT_EQ(preview_clip_command(ffplay, clip, 10, 25),
            (Args{ffplay, "-autoexit", "-ss", "10.000", "-t", "15.000", clip}));
  EXPECT_EQ(preview_clip_command(ffplay, clip, 0, 0), (Args{ffplay, "-autoexit", clip}));
  EXPECT_EQ(preview_clip_command(ffplay, clip, 0, 2.5),
            (Args{ffplay, "-autoexit", "-t", "2.500", clip}));
  // An end before the start gives no length, so only the start is passed.
  EXPECT_EQ(preview_clip_command(ffplay, clip, 40, 20),
            (Args{ffplay, "-autoexit", "-ss", "40.000", clip}));
}

}  // namespace
}  // namespace trevana

namespace trevana {
namespace {

TEST(ClipTimeTest, TypedTimesAndTheirText) {
  // Parts count from the right, so "1:2:3" is 3600 + 120 + 3. A lone number may pass 59, but
  // "1:75" is refused, and only the last part may have a fraction.
  const std::pair<const char*, std::optional<double>> typed[] = {
      {"00:01:05.250", 65.25}, {"1:05", 65.0},         {"  90 ", 90.0},     {"1:2:3", 3723.0},
      {"12.5", 12.5},          {"0:02,5", 2.5},        {"100:00:00", 360000.0},
      {"", std::nullopt},      {"1:75", std::nullopt}, {"-3", std::nullopt}, {"a:b", std::nullopt},
      {"1:2:3:4", std::nullopt}, {"1.5:00", std::nullopt}, {"1..2", std::nullopt},
      {"1:", std::nullopt}};
  // A refused text is nullopt, which never equals a parsed 0.
  for (const auto& [text, seconds] : typed) EXPECT_EQ(parse_clip_time(text), seconds) << text;
  EXPECT_EQ(format_clip_time(125.7), "00:02:05.700");
  // Hours do not wrap into days and may grow past two digits.
  EXPECT_EQ(format_clip_time(360000.0), "100:00:00.000");
  EXPECT_EQ(format_clip_time(-1.0), "00:00:00.000");
  EXPECT_EQ(format_clip_time(0.0005), "00:00:00.001");
  // value_or turns a failed parse into a plain mismatch.
  EXPECT_NEAR(parse_clip_time(format_clip_time(3723.456)).value_or(0), 3723.456, 1e-9);
}

}  // namespace
}  // namespace trevana
