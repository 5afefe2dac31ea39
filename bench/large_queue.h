// A long queue of realistic items for the benchmarks: every item carries a quick record built from
// an ffprobe-shaped document (one video, two audio and two subtitle streams) and the plan snapshot
// of the default settings, as items added through Pick Files do; a third of them are done.
#pragma once

#include <string>

#include "engine/media_probe.h"
#include "engine/plan.h"
#include "engine/settings.h"
#include "queue/queue_model.h"

namespace trevana::bench {

using json = nlohmann::ordered_json;

// Builds one ffprobe-style AAC stream whose numbers agree: 2659.2 s at 48000 Hz is 127641600 ticks
// of the 1/48000 time base, and at 1024 samples a frame that makes 124650 frames. Change the
// length in all of them together. Any channel count other than 2 is labelled "5.1", so only 2 and
// 6 give a consistent stream. The stream with index 1 alone is marked default. The title literal
// is split after \xA9 because the "d" that follows would otherwise be read as another hex digit of
// the escape.
inline json audio_stream(int index, const char* language, int channels) {
  return {{"index", index},
          {"codec_name", "aac"},
          {"codec_long_name", "AAC (Advanced Audio Coding)"},
          {"profile", "LC"},
          {"codec_type", "audio"},
          {"codec_tag_string", "mp4a"},
          {"codec_tag", "0x6134706d"},
          {"sample_fmt", "fltp"},
          {"sample_rate", "48000"},
          {"channels", channels},
          {"channel_layout", channels == 2 ? "stereo" : "5.1"},
          {"bits_per_sample", 0},
          {"r_frame_rate", "0/0"},
          {"avg_frame_rate", "0/0"},
          {"time_base", "1/48000"},
          {"start_pts", 0},
          {"start_time", "0.000000"},
          {"duration_ts", 127641600},
          {"duration", "2659.200000"},
          {"bit_rate", "192000"},
          {"nb_frames", "124650"},
          {"disposition",
           {{"default", index == 1 ? 1 : 0},
            {"dub", 0},
            {"original", 0},
            {"comment", 0},
            {"lyrics", 0},
            {"karaoke", 0},
            {"forced", 0},
            {"hearing_impaired", 0},
            {"visual_impaired", 0},
            {"clean_effects", 0},
            {"attached_pic", 0},
            {"timed_thumbnails", 0}}},
          {"tags",
           {{"language", language},
            {"handler_name", "SoundHandler"},
            {"vendor_id", "[0][0][0][0]"},
            {"title",
             "Surround \xC3\xA9"
             "dition"}}}};
}

inline json subtitle_stream(int index, const char* language) {
  return {{"index", index},
          {"codec_name", "subrip"},
          {"codec_long_name", "SubRip subtitle"},
          {"codec_type", "subtitle"},
          {"codec_tag_string", "[0][0][0][0]"},
          {"codec_tag", "0x0000"},
          {"r_frame_rate", "0/0"},
          {"avg_frame_rate", "0/0"},
          {"time_base", "1/1000"},
          {"start_pts", 0},
          {"start_time", "0.000000"},
          {"disposition", {{"default", 0}, {"forced", 0}, {"hearing_impaired", 0}}},
          {"tags", {{"language", language}, {"title", "Full"}}}};
}

// The indexes passed to the helpers continue from the video stream's 0, so each stream's index
// equals its position in the array. The container duration repeats the audio streams' 2659.2 s.
inline json realistic_quick_record() {
  const json raw = {
      {"streams",
       {{{"index", 0},
         {"codec_name", "h264"},
         {"codec_type", "video"},
         {"profile", "High"},
         {"width", 1920},
         {"height", 1080},
         {"pix_fmt", "yuv420p"},
         {"bits_per_raw_sample", "8"},
         {"color_range", "tv"},
         {"color_space", "bt709"},
         {"color_transfer", "bt709"},
         {"color_primaries", "bt709"},
         {"field_order", "progressive"},
         {"r_frame_rate", "24000/1001"},
         {"avg_frame_rate", "24000/1001"},
         {"bit_rate", "8123456"}},
        audio_stream(1, "eng", 6),
        audio_stream(2, "fre", 2),
        subtitle_stream(3, "eng"),
        subtitle_stream(4, "spa")}},
      {"format",
       {{"format_name", "matroska,webm"}, {"duration", "2659.200000"}, {"bit_rate", "8923456"}}},
      {"chapters", json::array({{{"id", 0}}})}};
  // The raw document goes through the engine's own two steps, full probe record first and quick
  // record from that, so the result follows any change in those builders.
  return build_quick_record(build_probe_record(raw));
}

// Appends `count` items to the queue (the Default Output setting is set as a user would).
inline void add_large_queue(QueueManager& queue, Settings& settings, size_t count) {
  // Must come before the snapshot below, or the shared plan would hold the previous folder. The
  // caller's settings stay changed after the return, even when count is 0.
  settings.at("dest_folder").set(std::string("/srv/media/Encoded"));
  const json src_info = realistic_quick_record();
  // One add shares one plan.
  const SharedItemPlan plan = ItemPlan::holding(EncodePlan::snapshot(settings));
  // Numbering starts at 0 on every call, so a second call produces the same source paths again.
  for (size_t i = 0; i < count; ++i) {
    QueueItem item;
    // Item 250 becomes "Season 2/Episode 250": the season advances every 100 items while the
    // episode number never restarts.
    item.src_path = "/srv/media/S\xC3\xA9ries/Season " + std::to_string(i / 100) + "/Episode " +
                    std::to_string(i) + " - The Long Title (1080p).mkv";
    item.source_root = "/srv/media";
    // Items 0, 3, 6 and so on are done, so the share rounds up: 10 items give 4 done and 6
    // pending.
    item.status = i % 3 == 0 ? ItemStatus::Done : ItemStatus::Pending;
    item.attempts = i % 3 == 0 ? 1 : 0;
    // Only done items get an output path and sizes. Adding i makes the sizes differ from item to
    // item, starting at 2 GiB for the source and 700 MiB for the output.
    if (i % 3 == 0) {
      item.output_path = "/srv/media/Encoded/Episode " + std::to_string(i) + ".mp4";
      item.original_size = 2147483648LL + static_cast<long long>(i);
      item.output_size = 734003200LL + static_cast<long long>(i);
    }
    item.src_info = QuickRecord::from_json(src_info);
    item.plan = plan;
    queue.add_item(std::move(item));
  }
}

}  // namespace trevana::bench
