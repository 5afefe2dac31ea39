// The post-processing stage called directly, as the encode job calls it, with a base file made by
// a real HEVC encode. Dolby Vision sources cannot be made here: their probe record comes from a
// fixture, and everything after probing runs for real on stand-in RPUs.
#include "hdr/dynamic_hdr_postprocessor.h"

#include <cstdlib>

#include "dynamic_hdr_fixture.h"

namespace trevana::test {
namespace {

// Middle of a hidden base file name, with a dot at both ends, so callers put a dot and the stem
// before it and a bare extension after it: stem "clip" and "mp4" give
// ".clip.0123456789abcdef0123456789abcdef.hdr-base.mp4".
const char* const BASE_HEX = ".0123456789abcdef0123456789abcdef.hdr-base.";

// A test makes a base file, wraps it in a request and hands that to stage(), which runs the real
// code on a worker. The base stays in the destination folder, so the tests can compare the hidden
// entries left there with exactly that one name.
class DynamicHdrStageTest : public DynamicHdrTest {
 protected:
  // A real HEVC encode of `src` (with its audio) as the job's hidden base file in `dest`.
  fs::path make_base(const fs::path& src, const fs::path& dest, const std::string& ext) {
    // ffmpeg does not create missing folders, so the destination has to exist before it writes
    // there.
    fs::create_directories(dest);
    const fs::path base = dest / ("." + src.stem().string() + BASE_HEX + ext);
    // The "?" in "0:a?" makes audio optional, so a source without sound still encodes. A failed
    // encode is recorded as a test failure but does not stop here; the path is returned either
    // way.
    EXPECT_TRUE(run_ffmpeg({"-i", src.string(), "-map", "0:v:0", "-map", "0:a?", "-c:v", "libx265",
                            "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
                            "log-level=error", "-c:a", "copy", base.string()}));
    return base;
  }

  // A stand-in base file for checks that must fail before any work.
  fs::path dummy_base(const fs::path& dest) {
    fs::create_directories(dest);
    // BASE_HEX is a plain character pointer, so it is turned into a std::string before "+" can
    // join the pieces.
    const fs::path base = dest / (".clip" + std::string(BASE_HEX) + "mp4");
    write_file(base, "not looked at");
    return base;
  }

  // The Dolby Vision probe record of the fixture, with the given profile (null: absent).
  static json dolby_vision_probe(const json& profile) {
    // The raw probe goes through the real record builder first and is then turned back into JSON,
    // so that one field can be replaced while the others keep their built values.
    json record = build_probe_record(json::parse(read_file(fixtures_dir() / "probe" /
                                                           "dolby_vision_p81_raw_probe.json")))
                      .to_json();
    // Set after the build, so it overrides whatever profile the builder derived. Passing null
    // leaves the key in place with a null value; it is not erased.
    record["dolby_vision_profile"] = profile;
    return record;
  }

  // Whether the stage completed the output, and its failure text.
  std::pair<bool, std::string> stage(const DynamicHdrRequest& request) {
    // An empty optional means success, so the pair is (true, "") for a finished output and (false,
    // text) for a failure.
    const auto failure =
        on_worker([&] { return core->dynamic_hdr->postprocess_dynamic_hdr(request); });
    return {!failure, failure.value_or("")};
  }

  // The default plan keeps the whole source at its own frame rate, which leaves frame-aligned
  // metadata usable. Tests about trimming or rate changes pass their own plan.
  static DynamicHdrRequest request(const fs::path& base, const fs::path& output,
                                   const fs::path& src, const json& probe, const std::string& mode,
                                   json plan = json{{"framerate", "Original"},
                                                    {"clip_enabled", false}}) {
    // The values follow the member order of DynamicHdrRequest, so reordering that struct would
    // silently swap the two leading paths.
    return {base,
            output,
            path_to_utf8(src),
            ProbeRecord::from_json(probe),
            mode,
            EncodePlan::from_json(plan)};
  }

  // Steps announce themselves with this sign and failures with "❌", so its absence shows that no
  // step was started.
  bool any_tool_work_logged() const { return logged("🎨"); }
};

// The conversion mode must follow the probe record, while the written records name the profile
// really found in the source. The third case separates the two: the probe says nothing, the stream
// holds profile 7, and the result is mode=2 with source-profile=7.
TEST_F(DynamicHdrStageTest, DolbyVisionProfileFiveConvertsWithModeThreeOthersWithModeTwo) {
  const struct {
    // What the probe claims; null stands for a probe that found no profile.
    json probe_profile;
    // Profile carried by the RPUs in the generated source stream.
    int source_profile;
    std::string ext;
    std::string record;
  } cases[] = {
      {5, 5, "mp4", "dovi-rpu profile=8.1 source-profile=5 mode=3"},
      {8, 8, "mkv", "dovi-rpu profile=8.1 source-profile=8 mode=2"},
      {nullptr, 7, "mov", "dovi-rpu profile=8.1 source-profile=7 mode=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // One host serves all the cases, so lines from an earlier case must not satisfy the checks of
    // this one.
    host.status_lines.clear();
    const fs::path src = media::dolby_vision_standin_hevc(c.source_profile);
    const fs::path dest = work / ("dv_" + c.ext);
    const fs::path base = make_base(src, dest, c.ext);
    const fs::path out = dest / ("clip." + c.ext);
    const auto [ok, failure] =
        stage(request(base, out, src, dolby_vision_probe(c.probe_profile), "Dolby Vision 8.1"));
    // ASSERT leaves the whole test function, so the later cases do not run either; without an
    // output the checks below would mean nothing.
    ASSERT_TRUE(ok) << failure;
    const std::vector<std::string> records = dovi_records(out);
    // One record for each picture: the same count of 25 is checked against the picture times
    // below.
    ASSERT_EQ(records.size(), 25u);
    // Each record carries its frame number, so a dropped, doubled or swapped record shows up as a
    // mismatch at its index, not only as a wrong count.
    for (size_t i = 0; i < records.size(); ++i)
      EXPECT_EQ(records[i], c.record + " frame=" + std::to_string(i));
    EXPECT_EQ(probe(out)["audio_streams"].size(), 1u);
    EXPECT_EQ(picture_times(out).size(), 25u);
    // The stage leaves the base file to the job and nothing else behind.
    EXPECT_EQ(test::hidden_entries(dest), std::vector<std::string>{base.filename().string()});
    EXPECT_TRUE(logged("🎨 Preserving source Dolby Vision metadata as profile 8.1..."));
    EXPECT_TRUE(logged("🎨 Extracting source Dolby Vision metadata..."));
    EXPECT_TRUE(logged("🎨 Injecting Dolby Vision metadata..."));
    EXPECT_TRUE(logged("🎨 Validating Dolby Vision metadata (streaming)..."));
  }
}

// Replaces the checker with a script that takes a listing of the destination in the middle of
// verification. At that moment the finished name must be absent, while the partial file and the
// workspace are present.
TEST_F(DynamicHdrStageTest, OutputNameAppearsOnlyAfterVerification) {
  // The checker records what the destination folder holds while it verifies.
  const fs::path dest = work / "watched";
  const fs::path listing = work / "listing.txt";
  // The path inside the installation where the stage looks for the tool first.
  const fs::path wrapper = install / "hdr_tools" / "hdr10plus_tool";
  // Removed before writing so that a new file is made; if the entry were a link, the write would
  // go through it and change the target.
  fs::remove(wrapper);
  write_file(wrapper, "#!/bin/sh\nif [ \"$1\" = --verify ]; then ls -a '" + dest.string() +
                          "' > '" + listing.string() + "'; fi\nexec python3 '" +
                          (tools_dir() / "hdr10plus_tool_standin.py").string() + "' \"$@\"\n");
  // A freshly written file has no execute bit, and the stage has to be able to start it.
  fs::permissions(wrapper, fs::perms::owner_all);

  const fs::path src = media::hdr10plus_hevc();
  const fs::path base = make_base(src, dest, "mp4");
  const fs::path out = dest / "clip.mp4";
  const auto [ok, failure] = stage(request(base, out, src, probe(src), "HDR10+"));
  ASSERT_TRUE(ok) << failure;
  const std::string during = read_file(listing);
  // ls prints one name per line into a file, so the line break marks the end of a name. A hidden
  // name ending in ".partial.mp4" therefore cannot match "clip.mp4".
  EXPECT_EQ(during.find("clip.mp4\n"), std::string::npos) << during;
  EXPECT_NE(during.find(".partial.mp4\n"), std::string::npos) << during;
  // The workspace still exists during verification; the last check shows that it is gone once the
  // stage returns.
  EXPECT_NE(during.find(".trevana_hdr_"), std::string::npos) << during;
  EXPECT_TRUE(fs::exists(out));
  EXPECT_EQ(test::hidden_entries(dest), std::vector<std::string>{base.filename().string()});
}

// Each case takes away one precondition and expects exactly one status line, the refusal itself.
// The base file is no video, so a stage that started work too early would fail with another text.
TEST_F(DynamicHdrStageTest, MissingToolsAndUnsupportedContainersFailBeforeAnyWork) {
  const struct {
    std::string mode;
    // The extension selects the container regardless of case: "clip.MP4" is treated as MP4, while
    // ".webm" and a name with no extension are refused.
    std::string output_name;
    // Deleted from the installation for this case; empty when all tools stay in place.
    std::string removed_tool;
    bool mkvmerge_on_path;
    std::string failure;
    std::string status;
  } cases[] = {
      {"HDR10+", "clip.mkv", "hdr10plus_tool", true,
       "HDR10+ output needs hdr10plus_tool, but it is missing",
       "❌ HDR10+ output needs hdr10plus_tool, but it is missing from this installation."},
      {"Dolby Vision 8.1", "clip.mp4", "dovi_tool", true,
       "Dolby Vision output needs dovi_tool, but it is missing",
       "❌ Dolby Vision output needs dovi_tool, but it is missing from this installation."},
      {"HDR10+", "clip.webm", "", true, "Dynamic HDR output is not supported in .webm",
       "❌ Dynamic HDR output is not supported in .webm."},
      {"HDR10+", "clip", "", true, "Dynamic HDR output is not supported in the selected container",
       "❌ Dynamic HDR output is not supported in the selected container."},
      {"HDR10+", "clip.mkv", "", false, "MKV dynamic HDR output needs mkvmerge, but it is missing",
       "❌ MKV dynamic HDR output needs mkvmerge, but it is missing from this installation."},
      {"Dolby Vision 8.1", "clip.MP4", "", false,
       "MP4 dynamic HDR output needs mkvmerge, but it is missing",
       "❌ MP4 dynamic HDR output needs mkvmerge, but it is missing from this installation."},
  };
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string saved_path = std::getenv("PATH");
  const fs::path empty_bin = work / "empty_bin";
  fs::create_directories(empty_bin);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output_name + " " + c.removed_tool);
    host.status_lines.clear();
    const fs::path dest = work / "early";
    const fs::path base = dummy_base(dest);
    if (!c.removed_tool.empty()) fs::remove(install / "hdr_tools" / c.removed_tool);
    // An empty search path hides mkvmerge, while the HDR tools are still found in the installation
    // folder. That is why these cases name mkvmerge as the missing tool.
    if (!c.mkvmerge_on_path) ::setenv("PATH", empty_bin.c_str(), 1);
    // Source and probe are the same for every case, so the differing refusals come only from the
    // mode, the output name and the tools present.
    const auto [ok, failure] = stage(request(base, dest / c.output_name, media::hdr10plus_hevc(),
                                             dolby_vision_probe(8), c.mode));
    ::setenv("PATH", saved_path.c_str(), 1);
    // Put back before the checks, so the next case starts with a complete installation.
    if (!c.removed_tool.empty()) install_tool(c.removed_tool, c.removed_tool + "_standin.py");
    EXPECT_FALSE(ok);
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(host.status_lines, std::vector<std::string>{c.status});
    EXPECT_FALSE(any_tool_work_logged());
    EXPECT_EQ(test::hidden_entries(dest), std::vector<std::string>{base.filename().string()});
    EXPECT_FALSE(fs::exists(dest / c.output_name));
  }
}

// Refusals that depend on the source or the plan, given only after the base stream has been
// extracted. One base file serves all the cases, because a refused request must leave it
// untouched.
TEST_F(DynamicHdrStageTest, SourcesWithoutThatMetadataOrWithAChangedTimelineAreRefused) {
  const fs::path src = media::hdr10plus_hevc();
  const fs::path dest = work / "refused";
  const fs::path base = make_base(src, dest, "mkv");
  // Dolby Vision has a single text for both reasons: a source without RPUs and a changed timeline
  // are refused in the same words. HDR10+ has a separate text for each.
  const std::string dv_text = "Dolby Vision RPU metadata cannot be realigned";
  const std::string dv_status =
      "❌ Dolby Vision metadata is frame-aligned; trimming or changing frame rate requires "
      "re-authoring it.";
  const struct {
    std::string mode;
    json probe;
    // A changed timeline is clip_enabled being true, as a boolean or as the text "true", or a
    // framerate such as "30" in place of "Original".
    json plan;
    std::string failure;
    std::string status;
  } cases[] = {
      {"HDR10+", probe(media::hdr10_hevc()), json::object(),
       "HDR10+ analysis/authoring is not available",
       "❌ This source has no HDR10+ metadata to retain. The app will not fake HDR10+ by "
       "relabeling static HDR10."},
      {"HDR10+", json::object(), json::object(), "HDR10+ analysis/authoring is not available",
       "❌ This source has no HDR10+ metadata to retain. The app will not fake HDR10+ by "
       "relabeling static HDR10."},
      {"Dolby Vision 8.1", probe(src), json::object(), dv_text, dv_status},
      {"Dolby Vision 8.1", dolby_vision_probe(8), json{{"clip_enabled", true}}, dv_text, dv_status},
      {"Dolby Vision 8.1", dolby_vision_probe(5), json{{"framerate", "30"}}, dv_text, dv_status},
      {"HDR10+", probe(src), json{{"clip_enabled", "true"}},
       "HDR10+ metadata no longer aligns after trimming or frame-rate conversion",
       "❌ HDR10+ metadata is frame-aligned; trimming or changing frame rate requires "
       "re-authoring it."},
  };
  // The plan is part of the trace, since several cases share the same failure text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure + " " + c.plan.dump());
    host.status_lines.clear();
    const fs::path out = dest / "clip.mkv";
    const auto [ok, failure] = stage(request(base, out, src, c.probe, c.mode, c.plan));
    EXPECT_FALSE(ok);
    EXPECT_EQ(failure, c.failure);
    // The base stream is extracted first, then the source is judged.
    EXPECT_EQ(host.status_lines,
              (std::vector<std::string>{"🎨 Extracting the encoded HEVC stream...", c.status}));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(test::hidden_entries(dest), std::vector<std::string>{base.filename().string()});
  }
}

TEST_F(DynamicHdrStageTest, BrokenToolsNeverLeaveAnOutput) {
  const struct {
    std::string broken;
    std::string mode;
    // Also decides where a garbage stream is noticed: with mkv in the remux with the base file,
    // with mp4 in the pass that gives the raw stream its frame timing.
    std::string ext;
    std::string failure_part;
    // Only the start is compared, because the rest of the line is the tool's own output.
    std::string status_start;
  } cases[] = {
      {"inject-drops-metadata", "HDR10+", "mp4",
       "hdr10plus_tool (test stand-in): error: the input carries no HDR10+ metadata",
       "❌ Validating HDR10+ metadata failed: hdr10plus_tool (test stand-in)"},
      {"inject-drops-metadata", "Dolby Vision 8.1", "mkv",
       "dovi_tool (test stand-in): error: no Dolby Vision RPU found in the input",
       "❌ Validating Dolby Vision metadata failed: dovi_tool (test stand-in)"},
      {"verify-writes-empty", "HDR10+", "mkv", "Validating HDR10+ metadata failed",
       "❌ Validating HDR10+ metadata failed."},
      {"inject-writes-garbage", "HDR10+", "mkv", "could not be recognized",
       "❌ Remuxing dynamic HDR video with audio, subtitles, and chapters failed: "},
      {"inject-writes-garbage", "Dolby Vision 8.1", "mp4", "could not be recognized",
       "❌ Restoring frame timing of the tagged video stream failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.broken + " " + c.mode + " " + c.ext);
    host.status_lines.clear();
    ::setenv("TREVANA_STANDIN_BROKEN", c.broken.c_str(), 1);
    const bool hdr10 = c.mode == "HDR10+";
    const fs::path src = hdr10 ? media::hdr10plus_hevc() : media::dolby_vision_standin_hevc(8);
    const fs::path dest = work / ("broken_" + c.ext);
    const fs::path base = make_base(src, dest, c.ext);
    const fs::path out = dest / ("clip." + c.ext);
    const auto [ok, failure] =
        stage(request(base, out, src, hdr10 ? probe(src) : dolby_vision_probe(8), c.mode));
    ::unsetenv("TREVANA_STANDIN_BROKEN");
    EXPECT_FALSE(ok);
    EXPECT_NE(failure.find(c.failure_part), std::string::npos) << failure;
    ASSERT_FALSE(host.status_lines.empty());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(host.status_lines.back().rfind(c.status_start, 0), 0u) << host.status_lines.back();
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(test::hidden_entries(dest), std::vector<std::string>{base.filename().string()});
    // Cases with the same extension share a folder. A base file left over from another source
    // would count as a second hidden entry in the next case.
    fs::remove_all(dest);
  }
}

// Calls the verification step alone, without a request or an output. Success, a stream without
// metadata and an unreadable file are covered, each with the text the caller would see.
TEST_F(DynamicHdrStageTest, StreamingVerificationReadsTheMetadataThroughAPipe) {
  // The caller supplies an existing workspace, and the checker's result file stays in it, so the
  // test can read what was extracted.
  const fs::path ws = work / "ws";
  fs::create_directories(ws);
  const fs::path hdr10plus_tool = install / "hdr_tools" / "hdr10plus_tool";
  const fs::path dovi_tool = install / "hdr_tools" / "dovi_tool";
  auto validate = [&](const fs::path& file, const std::string& mode, const fs::path& tool) {
    const auto failure =
        on_worker([&] { return core->dynamic_hdr->validate_stream(file, mode, tool, ws); });
    return std::make_pair(!failure, failure.value_or(""));
  };
  EXPECT_TRUE(validate(media::hdr10plus_hevc(), "HDR10+", hdr10plus_tool).first);
  EXPECT_TRUE(fs::file_size(ws / "validate_hdr10plus.json") > 0);
  // One RPU is enough: the checker stops reading and the extractor ends on the closed pipe.
  EXPECT_TRUE(validate(media::dolby_vision_standin_hevc(8), "Dolby Vision 8.1", dovi_tool).first);
  // Just frame 0 is listed because the verify command asks for one RPU ("-l 1"). The profile is 8
  // without a conversion note, since this file never went through the convert step.
  EXPECT_EQ(read_file(ws / "validate_rpu.bin"),
            "# Dolby Vision RPU list (Trevana test stand-in)\ndovi-rpu profile=8 frame=0\n");

  // The full list is compared below, so the lines of the two successful runs have to go first.
  host.status_lines.clear();
  const auto plain = validate(media::hdr10_hevc(), "HDR10+", hdr10plus_tool);
  EXPECT_FALSE(plain.first);
  EXPECT_EQ(plain.second,
            "hdr10plus_tool (test stand-in): error: the input carries no HDR10+ metadata");
  EXPECT_EQ(host.status_lines,
            (std::vector<std::string>{"🎨 Validating HDR10+ metadata (streaming)...",
                                      "❌ Validating HDR10+ metadata failed: " + plain.second}));

  // A checker that says nothing: ffmpeg's own error explains the failure.
  ::setenv("TREVANA_STANDIN_BROKEN", "verify-writes-empty", 1);
  const auto missing = validate(work / "missing.mkv", "Dolby Vision 8.1", dovi_tool);
  ::unsetenv("TREVANA_STANDIN_BROKEN");
  EXPECT_FALSE(missing.first);
  EXPECT_NE(missing.second.find("missing.mkv: No such file or directory"), std::string::npos)
      << missing.second;
  // Both ends of each pipe must have been waited for, including an extractor that was cut short
  // and one that could not open its file.
  EXPECT_TRUE(running_child_pids().empty());
}

}  // namespace
}  // namespace trevana::test
