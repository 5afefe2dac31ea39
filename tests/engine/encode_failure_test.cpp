// The one line a failed run is known by, and the failure text a long run leaves behind.
#include "engine/encode_failure.h"

#include <gtest/gtest.h>

#include "engine/output_tail.h"

namespace trevana {
namespace {

TEST(EncodeFailure, TheFirstMeaningfulLineOfRealFfmpegOutputs) {
  const std::pair<const char*, const char*> cases[] = {
      // NVENC without the NVIDIA driver (ffmpeg 5.1, as the queue keeps it: banner left out).
      {"Input #0, lavfi, from 'color=c=black:s=256x256':\n"
       "  Stream #0:0: Video: rawvideo (I420 / 0x30323449), yuv420p, 256x256, 25 tbr\n"
       "Stream mapping:\n"
       "  Stream #0:0 -> #0:0 (rawvideo (native) -> h264 (h264_nvenc))\n"
       "[h264_nvenc @ 0x55760dbd0540] Cannot load libcuda.so.1\n"
       "Error initializing output stream 0:0 -- Error while opening encoder for output stream "
       "#0:0 - maybe incorrect parameters such as bit_rate, rate, width or height\n"
       "Conversion failed!",
       "h264_nvenc: Cannot load libcuda.so.1"},
      // ffmpeg 6 and later name the stream before the encoder.
      {"[vost#0:0/libx264 @ 0x5581] height not divisible by 2 (320x241)\n"
       "[vost#0:0/libx264 @ 0x5581] Error while opening encoder - maybe incorrect parameters\n"
       "Conversion failed!",
       "libx264: height not divisible by 2 (320x241)"},
      // Decoder concealment before the real trouble is no explanation.
      {"[h264 @ 0x1] error while decoding MB 12 3, bytestream -7\n"
       "[h264 @ 0x1] concealing 120 DC, 120 AC, 120 MV errors in P frame\n"
       "av_interleaved_write_frame(): No space left on device\n"
       "Error writing trailer of out.mp4: No space left on device\n"
       "Conversion failed!",
       "av_interleaved_write_frame(): No space left on device"},
      // Only closing summaries: the first of them.
      {"Nothing was written into output file, because at least one of its streams received no "
       "packets.\nConversion failed!",
       "Nothing was written into output file, because at least one of its streams received no "
       "packets."},
      // A tool that never says "error": its last line.
      {"Parsing file...\nStopped at frame 12", "Stopped at frame 12"},
      {"", ""},
      {"\n  \n", ""},
  };
  for (const auto& [output, line] : cases)
    EXPECT_EQ(first_meaningful_error_line(output), line) << output;
}

TEST(EncodeFailure, ALongRunKeepsItsFirstErrorLineAndDropsProgressLines) {
  OutputTail tail(4);
  tail.add("ffmpeg version 5.1.9 Copyright (c) 2000-2026 the FFmpeg developers");
  tail.add("[hevc_nvenc @ 0x1] Failed to lock bitstream buffer: out of memory (10)");
  for (int i = 0; i < 50; ++i) {
    tail.add("out_time=00:00:0" + std::to_string(i % 10) + ".000000");
    tail.add("progress=continue");
    tail.add("frame=" + std::to_string(i));
    tail.add("[mp4 @ 0x2] Non-monotonous DTS in output stream 0:1; changing to " +
             std::to_string(i));
  }
  tail.add("Error submitting video frame to the encoder");
  tail.add("Conversion failed!");
  const std::string text = tail.failure_text();
  EXPECT_EQ(text.find("out_time="), std::string::npos) << text;
  EXPECT_EQ(text.find("progress="), std::string::npos) << text;
  EXPECT_EQ(text.find("ffmpeg version"), std::string::npos) << text;
  EXPECT_EQ(first_meaningful_error_line(text),
            "hevc_nvenc: Failed to lock bitstream buffer: out of memory (10)");
  // The last lines are still there for the queue's problem markers.
  EXPECT_NE(text.find("Conversion failed!"), std::string::npos);
}

}  // namespace
}  // namespace trevana
