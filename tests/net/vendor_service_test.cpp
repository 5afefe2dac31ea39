/*
 * Checks how ai_engine_archive_url picks its base address from two environment variables: the
 * engines' own address first, then the vendor address with /qor_ai_engines added, then the
 * built-in one.
 */
#include "net/vendor_service.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/https_test_server.h"

namespace trevana {
namespace {

using test::ScopedEnv;

// A staging vendor server must never be paired with engine archives from the real one.
TEST(VendorService, MovingTheVendorServerMovesTheEngineArchivesUnlessTheyHaveTheirOwnAddress) {
  struct Case {
    std::optional<std::string> vendor;
    std::optional<std::string> engines;
    std::string archive_url;
  };
  std::string built_in;
  {
    // Both variables are cleared first, so that a value set in the developer's shell cannot pass
    // for the built-in address.
    ScopedEnv no_vendor("TREVANA_VENDOR_BASE_URL", std::nullopt);
    ScopedEnv no_engines("TREVANA_AI_ENGINE_BASE_URL", std::nullopt);
    built_in = AI_ENGINE_BASE_URL();
  }
  // One slash joins base and file name, whether or not the configured address ends in one.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, built_in + "/r.zip"},
      {"https://staging.example/", std::nullopt, "https://staging.example/qor_ai_engines/r.zip"},
      {"https://staging.example", "https://mirror.example/ai/", "https://mirror.example/ai/r.zip"},
      {std::nullopt, "https://mirror.example/ai", "https://mirror.example/ai/r.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor.value_or("-") + " " + c.engines.value_or("-"));
    ScopedEnv vendor("TREVANA_VENDOR_BASE_URL", c.vendor);
    ScopedEnv engines("TREVANA_AI_ENGINE_BASE_URL", c.engines);
    EXPECT_EQ(ai_engine_archive_url("r.zip"), c.archive_url);
  }
}

}  // namespace
}  // namespace trevana
