// A core for tests that run real encode jobs: a fresh configuration folder, an installation folder
// with the real ffmpeg and ffprobe and the AI upscaler stand-in, a work folder for outputs, and the
// plan of the default settings with a test's changes laid over it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/app_core.h"
#include "engine/plan.h"
#include "support/encode_harness.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana::test {

class EncodeFixture : public ::testing::Test {
 protected:
  TempDir config{"trevana_enc_cfg"};
  TempDir work{"trevana_enc_work"};
  TempDir install{"trevana_enc_install"};
  RecordingHost host;
  std::unique_ptr<AppCore> core;

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    lay_out_ai_install(install.path());
    core = std::make_unique<AppCore>(host, AppCore::Options{install.path()});
  }
  void TearDown() override { core.reset(); }

  nlohmann::ordered_json plan_with(const nlohmann::ordered_json& changes) {
    nlohmann::ordered_json plan = snapshot_plan(core->settings);
    for (auto it = changes.begin(); it != changes.end(); ++it) plan[it.key()] = it.value();
    return plan;
  }
};

}  // namespace trevana::test
