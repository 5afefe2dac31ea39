// The encode plan: a snapshot of the encode-relevant settings as an ordered mapping.
//
// Settings hold display labels; a plan holds internal values ("Preserve Source" becomes "Preserve",
// "Compress Audio" becomes "Compact"). A plan is taken when files are queued and again at the start
// of every encode, where the item's stored plan is laid over a fresh snapshot so that only keys the
// stored plan lacks come from the live settings. Stored plans may carry keys this version does not
// know (engine keys such as "_force_run_once", keys of older versions); they are kept untouched.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

namespace trevana {

class Settings;
class UiTaskQueue;

// A plan key and the setting it is copied from.
struct PlanKeySource {
  std::string_view key;
  std::string_view setting;
};

// Every plan key in plan order, with its setting. Three keys are named apart from their settings:
// "crf" (quality), "channels" (audio_channels) and "volume" (audio_volume).
inline constexpr std::array<PlanKeySource, 58> PLAN_KEY_SOURCES = {{
    // Video
    {"quality_preset", "quality_preset"},
    {"gpu_decode_scale", "gpu_decode_scale"},
    {"output_format", "output_format"},
    {"force_10bit", "force_10bit"},
    {"sdr_to_hdr10", "sdr_to_hdr10"},
    {"hdr_mode", "hdr_mode"},
    {"encoder", "encoder"},
    {"preset", "preset"},
    {"resolution", "resolution"},
    {"preserve_aspect_ratio", "preserve_aspect_ratio"},
    {"orientation", "orientation"},
    {"framerate", "framerate"},
    {"crf", "quality"},
    {"auto_crf", "auto_crf"},
    {"video_rate_mode", "video_rate_mode"},
    {"video_bitrate_kbps", "video_bitrate_kbps"},
    {"video_maxrate_kbps", "video_maxrate_kbps"},
    {"video_bufsize_kbps", "video_bufsize_kbps"},
    // Audio
    {"audio_policy", "audio_policy"},
    {"audio_codec", "audio_codec"},
    {"audio_bitrate", "audio_bitrate"},
    {"sample_rate", "sample_rate"},
    {"channels", "audio_channels"},
    {"volume", "audio_volume"},
    {"normalize_audio", "normalize_audio"},
    {"remove_audio", "remove_audio"},
    {"audio_only", "audio_only"},
    // Subtitles and trim
    {"subtitle_mode", "subtitle_mode"},
    {"sanitize_subtitles", "sanitize_subtitles"},
    {"manual_subtitle_file", "manual_subtitle_file"},
    {"clip_enabled", "clip_enabled"},
    {"clip_start", "clip_start"},
    {"clip_end", "clip_end"},
    // Naming, timing, skips and clean-up
    {"delay", "delay"},
    {"append_folder", "append_folder"},
    {"folder_suffix", "folder_suffix"},
    {"append_filename", "append_filename"},
    {"filename_suffix", "filename_suffix"},
    {"keep_file_dates", "keep_file_dates"},
    {"skip_if_hevc", "skip_if_hevc"},
    {"skip_if_low_bitrate", "skip_if_low_bitrate"},
    {"skip_if_same_resolution", "skip_if_same_resolution"},
    {"keep_only_if_smaller", "keep_only_if_smaller"},
    {"min_saving_percent", "min_saving_percent"},
    {"delete_input_file", "delete_input_file"},
    {"delete_original", "delete_original"},
    {"verify_full_decode", "verify_full_decode"},
    // Upscaling
    {"upscale_mode", "upscale_mode"},
    {"upscale_sharpen", "upscale_sharpen"},
    {"upscale_enhanced_lanczos", "upscale_enhanced_lanczos"},
    {"upscale_enhanced_denoise", "upscale_enhanced_denoise"},
    {"upscale_enhanced_deblock", "upscale_enhanced_deblock"},
    {"upscale_enhanced_deband", "upscale_enhanced_deband"},
    {"upscale_ai_engine", "upscale_ai_engine"},
    {"upscale_ai_scale", "upscale_ai_scale"},
    {"upscale_ai_profile", "upscale_ai_profile"},
    {"upscale_ai_model", "upscale_ai_model"},
    // Queue
    {"max_retries", "max_retries"},
}};

// The plan keys alone, in plan order.
inline constexpr std::array<std::string_view, PLAN_KEY_SOURCES.size()> PLAN_KEYS = [] {
  std::array<std::string_view, PLAN_KEY_SOURCES.size()> keys{};
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = PLAN_KEY_SOURCES[i].key;
  return keys;
}();

// Keys the queue runner and the encode job add to their own copy of a plan; never stored.
inline constexpr std::string_view PLAN_FORCE_RUN_ONCE = "_force_run_once";
inline constexpr std::string_view PLAN_CUDA_PIPELINE = "_cuda_pipeline";
inline constexpr std::string_view PLAN_CUDA_RETRY_COUNT = "_cuda_retry_count";

// A new plan with exactly the PLAN_KEYS, in that order. "hdr_mode", "audio_policy" and "channels"
// hold their normalised internal values; integer, real and boolean settings are stored as JSON
// numbers and truth values of that kind; every other value is the setting's text.
// UI thread only (it reads the settings).
nlohmann::ordered_json snapshot_plan(const Settings& settings);

// A fresh plan for an encode: a snapshot of the live settings, taken on the UI thread through the
// task queue (the caller waits for it), with every key of `override` copied over it one by one.
// Override values win, keys the override lacks keep the live value, keys only the override has are
// added at the end. `override` may be null (or not an object): then the snapshot alone. Neither the
// override nor anything else is changed; the result belongs to the caller.
// Any thread. Raises UiQueueClosed when the window is gone before the snapshot could be taken.
nlohmann::ordered_json resolve_runtime_plan(UiTaskQueue& ui, const Settings& settings,
                                            const nlohmann::ordered_json* override);

// The same rule over a live snapshot the caller already holds (a pushed run context,
// engine/run_context.h): nothing waits. Any thread.
nlohmann::ordered_json resolve_runtime_plan(const nlohmann::ordered_json& live_snapshot,
                                            const nlohmann::ordered_json* override);

}  // namespace trevana
