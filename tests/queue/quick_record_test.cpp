#include "queue/quick_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace trevana {
namespace {

using json = nlohmann::ordered_json;

// A record made from an object and the same record known only by its stored text answer alike.
TEST(QuickRecordTest, TypedQuestionsAnswerTheSameForAnObjectAndItsStoredText) {
  const struct {
    const char* text;
    std::optional<double> duration;
    bool empty;
    bool streams;
  } cases[] = {
      {R"({})", std::nullopt, true, false},
      {R"({"duration": 12.5, "codec": "h264"})", 12.5, false, false},
      {R"({"duration": "7.25"})", 7.25, false, false},  // numeric text, as older files hold it
      {R"({"duration": null, "audio_streams": []})", std::nullopt, false, true},
      {R"({"duration": "long"})", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto text = std::make_shared<const std::string>(c.text);
    for (const QuickRecord& record :
         {QuickRecord::from_json(json::parse(c.text)), QuickRecord::from_text(text, *text, 0)}) {
      EXPECT_EQ(record.duration(), c.duration);
      EXPECT_EQ(record.empty(), c.empty);
      EXPECT_EQ(record.has_streams(), c.streams);
      EXPECT_EQ(record.to_json(), json::parse(c.text));
    }
  }
  EXPECT_TRUE(QuickRecord::from_json(json::array({1})).empty());  // not an object: nothing known
}

// The typed facts read the stored values tolerantly, once: what a quick record alone keeps (the
// resolution text, the kbps) beside the source as a probe record.
TEST(QuickRecordTest, FactsReadTheStoredValuesTolerantly) {
  const struct {
    const char* text;
    std::string resolution;
    std::optional<long long> kbps;
    long long bitrate;
  } cases[] = {
      {R"({"res": "1920x1080", "bitrate": 4500000, "bitrate_k": 4500})", "1920x1080", 4500,
       4500000},
      {R"({"res": "?x?", "bitrate": 0, "bitrate_k": "?"})", "?x?", std::nullopt, 0},
      {R"({"res": 1080, "bitrate_k": "1500"})", "", 1500, 1500000},  // an older file's kinds
      {R"({})", "", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto text = std::make_shared<const std::string>(c.text);
    const QuickRecord record = QuickRecord::from_text(text, *text, 0);
    const QuickFacts& facts = record.facts();
    EXPECT_EQ(facts.resolution, c.resolution);
    EXPECT_EQ(facts.bitrate_kbps, c.kbps);
    EXPECT_EQ(facts.source.bitrate, c.bitrate);
    EXPECT_EQ(&record.facts(), &facts);  // read once
  }
}

// A duration found later joins the record in place; copies taken before keep what they had, and a
// record read from its text renders afresh once changed.
TEST(QuickRecordTest, SetDurationKeepsTheOtherValuesAndLeavesCopiesAlone) {
  const auto text =
      std::make_shared<const std::string>(R"({"codec": "hevc", "duration": 0, "width": 640})");
  QuickRecord record = QuickRecord::from_text(text, *text, 0);
  const auto render = [](const json& value) { return value.dump(); };
  EXPECT_EQ(record.rendered(0, render).text, *text);  // unchanged: written back as it was read
  const QuickRecord before = record;
  record.set_duration(95.5);
  EXPECT_EQ(record.duration(), 95.5);
  EXPECT_EQ(before.duration(), 0.0);
  EXPECT_EQ(record.rendered(0, render).text, R"({"codec":"hevc","duration":95.5,"width":640})");
  EXPECT_EQ(record.probe_record().width, 640);
  EXPECT_FALSE(record == before);
}

}  // namespace
}  // namespace trevana
