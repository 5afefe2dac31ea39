// The details report's "Verification:" section: present for done items, just before the rules.
#include <gtest/gtest.h>

#include "engine/settings.h"
#include "queue/queue_model.h"
#include "views/details_report.h"

namespace trevana {
namespace {

// Each row goes through format_details_text and is compared as exact text, so changes to wording,
// padding or line order in the section fail here.
TEST(DetailsVerification, DoneItemsShowWhatTheCheckFound) {
  const Settings live{OsKind::Linux};
  struct Case {
    const char* name;
    ItemStatus status;
    std::optional<std::string> verification;
    std::string section;  // "" when the report has none
    // Kept last with a default so that rows without a proof can leave it out; their expected
    // section then has no proof line.
    std::optional<std::string> proof = std::nullopt;
  };
  // A stored "not verified: X" is split into a result line and a reason line, while a missing
  // value on a done item reads "not checked".
  const Case cases[] = {
      {"verified", ItemStatus::Done, "verified", "Verification:\n  result     = verified"},
      {"not verified", ItemStatus::Done, "not verified: 0 audio track(s) instead of 1",
       "Verification:\n  result     = not verified\n"
       "  reason     = 0 audio track(s) instead of 1"},
      {"done before the check existed", ItemStatus::Done, std::nullopt,
       "Verification:\n  result     = not checked"},
      {"pending", ItemStatus::Pending, std::nullopt, ""},
      {"proven before a delete option acted", ItemStatus::Done, "verified",
       "Verification:\n  result     = verified\n  proof      = proven", "proven"},
      {"not proven", ItemStatus::Done, "verified",
       "Verification:\n  result     = verified\n"
       "  proof      = not proven: the output has 48 video frames, 50 planned (±1)",
       "not proven: the output has 48 video frames, 50 planned (±1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueueItem item;
    item.src_path = "/media/a.mp4";
    item.status = c.status;
    item.verification = c.verification;
    item.proof = c.proof;
    const std::string report = format_details_text(item, live);
    if (c.section.empty()) {
      EXPECT_EQ(report.find("Verification:"), std::string::npos);
    } else {
      // The blank lines on both sides pin the section's place and its end: a stray proof line
      // after "result     = verified" would break the match with "Rules:".
      EXPECT_NE(report.find("\n\n" + c.section + "\n\nRules:\n"), std::string::npos) << report;
    }
  }
}

TEST(DetailsVerification, AnOutputNotKeptSaysWhyInTheStatus) {
  const Settings live{OsKind::Linux};
  QueueItem item;
  item.src_path = "/media/a.mp4";
  item.status = ItemStatus::Skipped;
  item.skip_reason = "Kept the original: the output was 3 % larger, 5 % asked";
  const std::string report = format_details_text(item, live);
  // rfind from position 0 can match only at the very start, so the report must open with this
  // block. The test sets neither attempts nor an error, so those lines show the item's defaults.
  EXPECT_EQ(
      report.rfind("Status:\n  status     = skipped\n  attempts   = 0\n"
                   "  last_error = (none)\n"
                   "  outcome    = Kept the original: the output was 3 % larger, 5 % asked\n\n",
                   0),
      0u)
      << report;
}

}  // namespace
}  // namespace trevana
