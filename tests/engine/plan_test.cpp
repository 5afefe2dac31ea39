#include "engine/plan.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "app/ui_tasks.h"
#include "engine/encode_plan.h"
#include "engine/run_context.h"
#include "engine/settings.h"

namespace trevana {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(PlanKeysTest, FiftyEightKeysEachFromAnExistingSettingOutsideTheControlOnlyOnes) {
  Settings settings(OsKind::Linux);
  std::set<std::string_view> keys, sources;
  for (const auto& [key, setting] : PLAN_KEY_SOURCES) {
    EXPECT_TRUE(keys.insert(key).second) << "repeated key " << key;
    EXPECT_TRUE(sources.insert(setting).second) << "setting used twice " << setting;
    EXPECT_NE(settings.find(setting), nullptr) << setting;
  }
  EXPECT_EQ(keys.size(), 58u);
  for (const char* outside :
       {"video_preset", "hardware_target", "clip_source_file", "dest_folder", "skip_folder_words",
        "skip_file_words", "cleanup_rename_files", "cleanup_rename_folders",
        "cleanup_file_suffix_input", "cleanup_folder_suffix_input", "concurrent_encodes",
        "queue_filter"}) {
    EXPECT_EQ(sources.count(outside), 0u) << outside;
  }
  // The groups keep their order: video first, the retry limit last.
  EXPECT_EQ(PLAN_KEYS.front(), "quality_preset");
  EXPECT_EQ(PLAN_KEYS[12], "crf");
  EXPECT_EQ(PLAN_KEYS[18], "audio_policy");
  EXPECT_EQ(PLAN_KEYS[27], "subtitle_mode");
  EXPECT_EQ(PLAN_KEYS[33], "delay");
  EXPECT_EQ(PLAN_KEYS[38], "keep_file_dates");
  EXPECT_EQ(PLAN_KEYS[47], "upscale_mode");
  EXPECT_EQ(PLAN_KEYS.back(), "max_retries");
}

TEST(SnapshotPlanTest, DefaultPlanHasEveryKeyInOrderWithInternalValuesAndJsonKinds) {
  Settings settings(OsKind::Linux);
  const ordered_json plan = snapshot_plan(settings);
  EXPECT_EQ(keys_of(plan), std::vector<std::string>(PLAN_KEYS.begin(), PLAN_KEYS.end()));

  const std::pair<const char*, ordered_json> expected[] = {
      {"quality_preset", "Balanced"},
      {"encoder", "libx265"},
      {"preset", "fast"},
      {"audio_policy", "Compatible"},
      {"channels", "2"},
      {"subtitle_mode", "none"},
      {"append_folder", true},
      {"folder_suffix", "_converted"},
      {"max_retries", 2},
      {"hdr_mode", "Preserve"},
      {"crf", 22},
      {"volume", 1.0},
      {"clip_start", 0.0},
      {"clip_end", 0.0},
      {"delay", 0},
      {"gpu_decode_scale", false},
      {"video_bitrate_kbps", "auto"},
      {"upscale_ai_model", "realesrgan-x4plus"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(plan.at(key), value) << key;

  EXPECT_TRUE(plan.at("crf").is_number_integer());
  EXPECT_TRUE(plan.at("delay").is_number_integer());
  EXPECT_TRUE(plan.at("max_retries").is_number_integer());
  EXPECT_TRUE(plan.at("volume").is_number_float());
  EXPECT_TRUE(plan.at("clip_end").is_number_float());
  EXPECT_TRUE(plan.at("sample_rate").is_string());  // text choices stay text
  EXPECT_EQ(plan.at("volume").dump(), "1.0");
  for (const auto& [key, setting] : PLAN_KEY_SOURCES) {
    if (settings.at(setting).kind() == SettingKind::Boolean) {
      EXPECT_TRUE(plan.at(std::string(key)).is_boolean()) << key;
    }
  }
}

TEST(SnapshotPlanTest, LabelsBecomeInternalValuesAndNumbersKeepTheirKind) {
  struct Case {
    const char* setting;
    const char* value;
    const char* key;
    ordered_json planned;
  };
  const Case cases[] = {
      {"audio_policy", "Copy Original Tracks", "audio_policy", "Preserve"},
      {"audio_policy", "Compress Audio", "audio_policy", "Compact"},
      {"audio_policy", "Custom", "audio_policy", "Custom"},
      {"audio_channels", "5.1", "channels", "5.1"},  // "-ac 6" only when the command is built
      {"audio_channels", "Original", "channels", "Original"},
      {"quality", "22", "crf", 22},
      {"quality", "30", "crf", 30},
      {"audio_volume", "0.25", "volume", 0.25},
      {"delay", "15", "delay", 15},
      {"clip_start", "1.5", "clip_start", 1.5},
      {"auto_crf", "false", "auto_crf", false},
      {"framerate", "59.94", "framerate", "59.94"},
  };
  for (const auto& c : cases) {
    Settings settings(OsKind::Linux);
    ASSERT_FALSE(settings.set_from_text(c.setting, c.value)) << c.setting;
    const ordered_json plan = snapshot_plan(settings);
    EXPECT_EQ(plan.at(c.key), c.planned) << c.setting << "=" << c.value;
    EXPECT_EQ(plan.at(c.key).type(), c.planned.type()) << c.setting << "=" << c.value;
  }

  // A label of an earlier version held by the setting still plans as the internal value.
  Settings settings(OsKind::Linux);
  settings.at("hdr_mode").set(std::string("Convert to SDR"));
  settings.at("audio_channels").set(std::string("6"));
  const ordered_json plan = snapshot_plan(settings);
  EXPECT_EQ(plan.at("hdr_mode"), "Preserve");
  EXPECT_EQ(plan.at("channels"), "5.1");
}

struct RuntimePlanFixture : ::testing::Test {
  UiTaskQueue ui;
  Settings settings{OsKind::Linux};

  // Resolves a stored plan on a worker thread (with nothing pushed) while this (UI) thread pumps
  // the task queue.
  EncodePlan resolve_on_worker(const ordered_json* stored) {
    const AttemptPlan attempt{ItemPlan::from_json(*stored)};
    auto done = std::async(std::launch::async,
                           [&] { return resolve_plan_for_run(nullptr, ui, settings, &attempt); });
    while (done.wait_for(0s) != std::future_status::ready) ui.wait_and_process(5ms);
    return done.get();
  }
};

TEST_F(RuntimePlanFixture, OverrideWinsKeyByKeyMissingAndUnreadableKeysComeLive) {
  ASSERT_FALSE(settings.set_from_text("quality", "28"));
  ASSERT_FALSE(settings.set_from_text("encoder", "libx264"));
  ASSERT_FALSE(settings.set_from_text("max_retries", "5"));
  const ordered_json stored = {
      {"crf", 19},
      {"hdr_mode", "Convert to SDR"},
      {"_force_run_once", true},
      {"plan_key_of_an_old_version", "kept"},
      {"encoder", "hevc_nvenc"},
      {"max_retries", "many"},
  };
  const ordered_json before = stored;
  const EncodePlan plan = resolve_on_worker(&stored);

  EXPECT_EQ(stored, before);  // the stored plan is not touched
  EXPECT_EQ(plan.crf, 19);
  EXPECT_EQ(plan.encoder, "hevc_nvenc");
  EXPECT_EQ(plan.hdr_mode, normalize_hdr_mode("Convert to SDR"));
  EXPECT_EQ(plan.preset, "fast");       // not in the stored plan: live value
  EXPECT_FALSE(plan.gpu_decode_scale);  // likewise
  EXPECT_EQ(plan.max_retries, 5);       // unreadable: live value
  EXPECT_TRUE(plan.force_run_once);     // the attempt's own key is read
}

TEST_F(RuntimePlanFixture, WithoutAnOverrideItIsAFreshSnapshotTakenOnTheUiThread) {
  auto done = std::async(std::launch::async,
                         [&] { return resolve_plan_for_run(nullptr, ui, settings, nullptr); });
  // The worker cannot read the settings itself: it waits until the UI thread pumps.
  EXPECT_EQ(done.wait_for(50ms), std::future_status::timeout);
  while (done.wait_for(0s) != std::future_status::ready) ui.wait_and_process(5ms);
  EXPECT_EQ(done.get(), EncodePlan::snapshot(settings));

  const ordered_json not_a_map = ordered_json::array({1, 2});
  EXPECT_EQ(resolve_on_worker(&not_a_map), EncodePlan::snapshot(settings));

  // On the UI thread itself the snapshot is taken at once.
  const AttemptPlan empty;
  EXPECT_EQ(resolve_plan_for_run(nullptr, ui, settings, &empty), EncodePlan::snapshot(settings));
}

TEST_F(RuntimePlanFixture, AClosedWindowIsReportedToTheWaitingWorker) {
  ui.close();
  auto done = std::async(std::launch::async,
                         [&] { return resolve_plan_for_run(nullptr, ui, settings, nullptr); });
  EXPECT_THROW(done.get(), UiQueueClosed);
}

// The typed plan reads what the JSON plan holds, in any of the kinds older files stored it, and
// writes it back in the kinds the snapshot gives.
TEST(EncodePlanTest, ReadsStoredPlansTolerantlyAndWritesTheSnapshotForm) {
  Settings settings(OsKind::Linux);
  settings.set(setting::quality, 27LL);
  settings.set(setting::audio_policy, std::string("Compress Audio"));
  const EncodePlan live = EncodePlan::snapshot(settings);
  EXPECT_EQ(live.crf, 27);
  EXPECT_EQ(live.audio_policy, "Compact");
  EXPECT_EQ(live.to_json(), snapshot_plan(settings));
  EXPECT_EQ(EncodePlan::from_json(live.to_json()), live);

  const ordered_json stored = {{"crf", "24"},          {"remove_audio", "on"},
                               {"volume", "1.5"},      {"hdr_mode", "Keep Original"},
                               {"encoder", nullptr},   {"delay", {{"odd", 1}}},
                               {"_force_run_once", 1}, {"from_a_later_version", true}};
  const EncodePlan read = EncodePlan::from_json(stored, live);
  EXPECT_EQ(read.crf, 24);
  EXPECT_TRUE(read.remove_audio);
  EXPECT_EQ(read.volume, 1.5);
  EXPECT_EQ(read.hdr_mode, "Preserve");   // an earlier label
  EXPECT_EQ(read.encoder, live.encoder);  // null and unreadable values keep the base's
  EXPECT_EQ(read.delay, live.delay);
  EXPECT_TRUE(read.force_run_once);
  // Attempted again (the CPU-decode retry), a resolved plan runs as it is, its attempt values kept.
  EXPECT_EQ(AttemptPlan::of(read).over(EncodePlan{}), read);
  EXPECT_FALSE(read.to_json().contains("_force_run_once"));
  EXPECT_EQ(keys_of(read.to_json()), std::vector<std::string>(PLAN_KEYS.begin(), PLAN_KEYS.end()));
}

// An item's plan holds what its stored plan holds: laid over the live plan it gives what the
// stored JSON laid over it gives, and what it writes reads back the same, keys this version does
// not read included.
TEST(ItemPlanTest, HoldsWhatWasStoredAndKeepsWhatItCannotRead) {
  Settings settings(OsKind::Linux);
  settings.set(setting::quality, 27LL);
  const EncodePlan live = EncodePlan::snapshot(settings);
  const ordered_json stored_plans[] = {
      ordered_json::object(),
      live.to_json(),
      {{"crf", "24"}, {"remove_audio", "on"}, {"volume", "1.5"}, {"hdr_mode", "Keep Original"}},
      {{"encoder", nullptr}, {"delay", {{"odd", 1}}}, {"crf", "many"}, {"channels", nullptr}},
      {{"from_a_later_version", {1, "a"}}, {"_force_run_once", 1}, {"folder_suffix", 5}},
      {{"max_retries", 1e18}, {"max_retries", 3}},
  };
  for (const ordered_json& stored : stored_plans) {
    SCOPED_TRACE(stored.dump());
    const ItemPlan plan = ItemPlan::from_json(stored);
    EXPECT_EQ(plan.over(live), EncodePlan::from_json(stored, live));
    EXPECT_EQ(ItemPlan::from_json(plan.to_json()), plan);
    EXPECT_EQ(EncodePlan::from_json(plan.to_json(), live), EncodePlan::from_json(stored, live));
  }

  const ItemPlan odd = ItemPlan::from_json(stored_plans[3]);
  EXPECT_FALSE(odd.encoder);  // null: not held, the live encoder applies
  EXPECT_FALSE(odd.crf);
  EXPECT_EQ(odd.channels, normalize_audio_channel_label(nullptr));  // a normaliser reads null
  EXPECT_EQ(odd.unread,
            ordered_json({{"encoder", nullptr}, {"delay", {{"odd", 1}}}, {"crf", "many"}}));
  EXPECT_EQ(ItemPlan::from_json(stored_plans[4]).folder_suffix, "5");
  EXPECT_EQ(ItemPlan::holding(live).over(EncodePlan()), live);
  EXPECT_EQ(ItemPlan::holding(live).to_json(), live.to_json());
}

// Each setting is declared once: its definition knows the plan key it is copied to.
TEST(EncodePlanTest, DefinitionsCarryTheirPlanKeys) {
  std::set<std::string_view> keys;
  for (const SettingDefinition& definition : setting_definitions(OsKind::Linux))
    if (!definition.plan_key.empty()) keys.insert(definition.plan_key);
  EXPECT_EQ(keys, std::set<std::string_view>(PLAN_KEYS.begin(), PLAN_KEYS.end()));
  EXPECT_EQ(setting_definitions(OsKind::Linux).front().name, "dest_folder");
}

}  // namespace
}  // namespace trevana
