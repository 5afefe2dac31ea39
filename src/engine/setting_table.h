// Every setting, declared once.
//
// One row per setting, in the order the settings are created (and the plan keys are ordered). From
// this table come the settings store (engine/settings.h), the command line's `--set`, the remembered
// settings file, the plan keys (engine/plan.h), the typed plan (engine/encode_plan.h) and the typed
// setting keys below, so a misspelt setting or plan field does not compile.
//
// A row is one of
//   PLAN(name, plan_key, Kind, default, storage, page, plan_value, choices)
//     a setting the encode plan copies: a plan taken when files are queued keeps its value under
//     `plan_key`, as `plan_value(setting value)` (`as_is`, or one of the normalisers of
//     policy/vocabularies.h for the three settings whose plan holds an internal value);
//   SETTING(name, Kind, default, storage, page, choices)
//     a setting of the window or the queue that no plan copies.
// `Kind` is Text, Boolean, Integer or Real (std::string, bool, long long, double); `storage` where
// the value is kept between runs (settings_file, state_file, session); `page` the Options page or
// window part that shows it; `choices` what the control offers: any_value(), one_of({...}) (or any
// expression giving a list of texts, evaluated with `os` in scope), range(min, max), or
// range_of(min, max, {...}) for numbers offered as a list within a range.
//
// Adding a setting is one row here plus its control; a plan setting that changes the encode is
// read as `plan.{plan_key}` where the encode uses it.
#pragma once

// clang-format off
#define TREVANA_SETTING_TABLE(PLAN, SETTING)                                                       \
  /* Naming and output (the Default Output belongs to the queue: the state file keeps it) */       \
  SETTING(dest_folder, Text, "", state_file, queue, any_value())                                       \
  /* Video */                                                                                      \
  SETTING(video_preset, Text, "Custom", settings_file, video, one_of(video_preset_choices()))      \
  PLAN(quality_preset, quality_preset, Text, "Balanced", settings_file, video, as_is,             \
       one_of({"Custom", "Maximum Quality", "High Quality", "Balanced", "Space Saver",             \
               "Maximum Compression"}))                                                            \
  SETTING(hardware_target, Text, "CPU", settings_file, video,                                      \
          one_of({"CPU", "Nvidia GPU", "AMD GPU", "Intel GPU"}))                                   \
  PLAN(gpu_decode_scale, gpu_decode_scale, Boolean, false, settings_file, video, as_is, any_value())   \
  PLAN(output_format, output_format, Text, "mp4", settings_file, video, as_is,                    \
       one_of({"mp4", "mkv", "webm", "mov", "avi", "flv"}))                                        \
  PLAN(force_10bit, force_10bit, Boolean, false, settings_file, video, as_is, any_value())             \
  PLAN(sdr_to_hdr10, sdr_to_hdr10, Boolean, false, settings_file, video, as_is, any_value())          \
  /* The window offers no other mode; earlier labels are reset to this one by its handler. */     \
  PLAN(hdr_mode, hdr_mode, Text, "Preserve Source", settings_file, video, normalize_hdr_mode,     \
       one_of({"Preserve Source"}))                                                                \
  PLAN(encoder, encoder, Text, "libx265", settings_file, video, as_is, one_of(encoder_choices(os)))\
  /* Its choices depend on the encoder (and for VAAPI on the installed ffmpeg): free here. */      \
  PLAN(preset, preset, Text, "fast", settings_file, video, as_is, any_value())                         \
  PLAN(resolution, resolution, Text, "Original", settings_file, video, as_is,                     \
       one_of({"Original", "7680x4320", "5120x2880", "3840x2160", "2560x1600", "2560x1440",        \
               "1920x1080", "1280x720", "854x480"}))                                               \
  PLAN(preserve_aspect_ratio, preserve_aspect_ratio, Boolean, true, settings_file, video, as_is,  \
       any_value())                                                                                     \
  PLAN(orientation, orientation, Text, "Auto", settings_file, video, as_is,                       \
       one_of({"Auto", "Landscape", "Portrait"}))                                                  \
  PLAN(framerate, framerate, Text, "Original", settings_file, video, as_is,                       \
       one_of({"Original", "60", "59.94", "50", "30", "29.97", "25", "24"}))                       \
  PLAN(quality, crf, Integer, 22, settings_file, video, as_is, range(16, 32))                     \
  PLAN(auto_crf, auto_crf, Boolean, true, settings_file, video, as_is, any_value())                    \
  PLAN(video_rate_mode, video_rate_mode, Text, "Auto", settings_file, video, as_is,               \
       one_of({"Auto", "Custom"}))                                                                 \
  PLAN(video_bitrate_kbps, video_bitrate_kbps, Text, "auto", settings_file, video, as_is, any_value()) \
  PLAN(video_maxrate_kbps, video_maxrate_kbps, Text, "auto", settings_file, video, as_is, any_value()) \
  PLAN(video_bufsize_kbps, video_bufsize_kbps, Text, "auto", settings_file, video, as_is, any_value()) \
  /* Audio */                                                                                      \
  PLAN(audio_policy, audio_policy, Text, "Auto — Copy if Compatible", settings_file, audio,       \
       normalize_audio_policy,                                                                     \
       one_of({"Copy Original Tracks", "Auto — Copy if Compatible", "Compress Audio", "Custom"}))  \
  PLAN(audio_codec, audio_codec, Text, "aac", settings_file, audio, as_is,                        \
       one_of({"aac", "mp3", "opus", "copy"}))                                                     \
  PLAN(audio_bitrate, audio_bitrate, Text, "192k", settings_file, audio, as_is,                   \
       one_of({"64k", "96k", "128k", "160k", "192k", "224k", "256k", "320k", "384k", "512k"}))     \
  PLAN(sample_rate, sample_rate, Text, "48000", settings_file, audio, as_is,                      \
       one_of({"44100", "48000", "96000"}))                                                        \
  PLAN(audio_channels, channels, Text, "2", settings_file, audio, normalize_audio_channel_label,  \
       one_of({"Original", "1", "2", "5.1"}))                                                      \
  PLAN(audio_volume, volume, Real, 1.0, settings_file, audio, as_is,                              \
       range_of(0.1, 2.0, {"0.1", "0.25", "0.5", "0.75", "1.0", "1.25", "1.5", "1.75", "2.0"}))    \
  PLAN(normalize_audio, normalize_audio, Boolean, false, settings_file, audio, as_is, any_value())     \
  PLAN(remove_audio, remove_audio, Boolean, false, settings_file, audio, as_is, any_value())           \
  PLAN(audio_only, audio_only, Boolean, false, settings_file, audio, as_is, any_value())               \
  /* Subtitles and trim. A trim range belongs to the files queued while it is set, not to the    \
     next day's: a range left on would silently cut every file queued after a restart. */         \
  PLAN(subtitle_mode, subtitle_mode, Text, "none", settings_file, subtitles, as_is,               \
       one_of({"none", "remove", "embed", "burn"}))                                                \
  PLAN(sanitize_subtitles, sanitize_subtitles, Boolean, false, settings_file, subtitles, as_is,   \
       any_value())                                                                                     \
  PLAN(manual_subtitle_file, manual_subtitle_file, Text, "", settings_file, subtitles, as_is,     \
       any_value())                                                                                     \
  PLAN(clip_enabled, clip_enabled, Boolean, false, session, trim, as_is, any_value())                  \
  SETTING(clip_source_file, Text, "", session, trim, any_value())                                      \
  PLAN(clip_start, clip_start, Real, 0.0, session, trim, as_is, range(0.0, UNBOUNDED))            \
  PLAN(clip_end, clip_end, Real, 0.0, session, trim, as_is, range(0.0, UNBOUNDED))                \
  /* Naming, timing, skips and clean-up. The delay spin box steps by 5 seconds. */                \
  PLAN(delay, delay, Integer, 0, settings_file, delay, as_is, range_of(0, 60, delay_steps()))     \
  PLAN(append_folder, append_folder, Boolean, true, settings_file, naming, as_is, any_value())         \
  PLAN(folder_suffix, folder_suffix, Text, "_converted", settings_file, naming, as_is, any_value())    \
  PLAN(append_filename, append_filename, Boolean, false, settings_file, naming, as_is, any_value())    \
  PLAN(filename_suffix, filename_suffix, Text, "_converted", settings_file, naming, as_is, any_value())\
  /* The output gets the source's modification and access times. */                               \
  PLAN(keep_file_dates, keep_file_dates, Boolean, true, settings_file, naming, as_is, any_value())     \
  SETTING(skip_folder_words, Text, "converted", settings_file, skips, any_value())                     \
  SETTING(skip_file_words, Text, "sample,converted", settings_file, skips, any_value())                \
  PLAN(skip_if_hevc, skip_if_hevc, Boolean, false, settings_file, skips, as_is, any_value())           \
  PLAN(skip_if_low_bitrate, skip_if_low_bitrate, Boolean, false, settings_file, skips, as_is,     \
       any_value())                                                                                     \
  PLAN(skip_if_same_resolution, skip_if_same_resolution, Boolean, false, settings_file, skips,    \
       as_is, any_value())                                                                              \
  /* An output not this much smaller than its source is discarded and the source kept. */         \
  PLAN(keep_only_if_smaller, keep_only_if_smaller, Boolean, false, settings_file, skips, as_is,   \
       any_value())                                                                                     \
  PLAN(min_saving_percent, min_saving_percent, Integer, 5, settings_file, skips, as_is,           \
       range(0, 90))                                                                               \
  PLAN(delete_input_file, delete_input_file, Boolean, false, settings_file, cleanup, as_is,       \
       any_value())                                                                                     \
  PLAN(delete_original, delete_original, Boolean, false, settings_file, cleanup, as_is, any_value())   \
  /* Before a delete option acts, the output is also decoded from end to end. */                  \
  PLAN(verify_full_decode, verify_full_decode, Boolean, true, settings_file, cleanup, as_is,      \
       any_value())                                                                                     \
  SETTING(cleanup_rename_files, Boolean, false, settings_file, cleanup, any_value())                   \
  SETTING(cleanup_rename_folders, Boolean, false, settings_file, cleanup, any_value())                 \
  SETTING(cleanup_file_suffix_input, Text, "_converted", settings_file, cleanup, any_value())          \
  SETTING(cleanup_folder_suffix_input, Text, "_converted", settings_file, cleanup, any_value())        \
  /* Upscaling */                                                                                  \
  PLAN(upscale_mode, upscale_mode, Text, "none", settings_file, upscale, as_is,                   \
       one_of({"none", "ffmpeg_basic", "ffmpeg_enhanced", "ai"}))                                  \
  PLAN(upscale_sharpen, upscale_sharpen, Boolean, false, settings_file, upscale, as_is, any_value())   \
  PLAN(upscale_enhanced_lanczos, upscale_enhanced_lanczos, Boolean, false, settings_file,         \
       upscale, as_is, any_value())                                                                     \
  PLAN(upscale_enhanced_denoise, upscale_enhanced_denoise, Boolean, false, settings_file,         \
       upscale, as_is, any_value())                                                                     \
  PLAN(upscale_enhanced_deblock, upscale_enhanced_deblock, Boolean, false, settings_file,         \
       upscale, as_is, any_value())                                                                     \
  PLAN(upscale_enhanced_deband, upscale_enhanced_deband, Boolean, false, settings_file,           \
       upscale, as_is, any_value())                                                                     \
  PLAN(upscale_ai_engine, upscale_ai_engine, Text, "RealESRGAN", settings_file, upscale, as_is,   \
       any_value())                                                                                     \
  PLAN(upscale_ai_scale, upscale_ai_scale, Text, "2x", settings_file, upscale, as_is, any_value())     \
  PLAN(upscale_ai_profile, upscale_ai_profile, Text, "balanced (B)", settings_file, upscale,      \
       as_is, one_of({"fast (A)", "balanced (B)", "max quality (C)"}))                             \
  /* The drop-down starts on the engine's model name, which is not one of its labels. */          \
  PLAN(upscale_ai_model, upscale_ai_model, Text, "realesrgan-x4plus", settings_file, upscale,     \
       as_is,                                                                                      \
       one_of({"RealESRGAN x4plus (4\xC3\x97)", "RealESRGAN x4plus Anime (4\xC3\x97)",            \
               "AnimeVideo v3 (2\xC3\x97)", "AnimeVideo v3 (3\xC3\x97)",                           \
               "AnimeVideo v3 (4\xC3\x97)", "realesrgan-x4plus"}))                                 \
  /* Queue. A list filter left on "Failed" would hide most of the queue at the next start. */     \
  PLAN(max_retries, max_retries, Integer, 2, settings_file, queue, as_is, range(0, 10))           \
  SETTING(concurrent_encodes, Integer, 1, state_file, queue, range(1, 8))                         \
  SETTING(queue_filter, Text, "All", session, queue,                                               \
          one_of({"All", "Done", "Running", "Pending", "Failed", "Skipped"}))
// clang-format on
