// The details report's "Verification:" section: present for done items, just before the rules.
#include <gtest/gtest.h>

#include "engine/settings.h"
#include "queue/queue_model.h"
#include "views/details_report.h"

namespace trevana {
namespace {

TEST(DetailsVerification, DoneItemsShowWhatTheCheckFound) {
  const Settings live{OsKind::Linux};
  struct Case {
    const char* name;
    const char* status;
    std::optional<std::string> verification;
    std::string section;  // "" when the report has none
  };
  const Case cases[] = {
      {"verified", "done", "verified", "Verification:\n  result     = verified"},
      {"not verified", "done", "not verified: 0 audio track(s) instead of 1",
       "Verification:\n  result     = not verified\n"
       "  reason     = 0 audio track(s) instead of 1"},
      {"done before the check existed", "done", std::nullopt,
       "Verification:\n  result     = not checked"},
      {"pending", "pending", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueueItem item;
    item.src_path = "/media/a.mp4";
    item.status = c.status;
    item.verification = c.verification;
    const std::string report = _format_details_text(item, live);
    if (c.section.empty()) {
      EXPECT_EQ(report.find("Verification:"), std::string::npos);
    } else {
      EXPECT_NE(report.find("\n\n" + c.section + "\n\nRules:\n"), std::string::npos) << report;
    }
  }
}

}  // namespace
}  // namespace trevana
