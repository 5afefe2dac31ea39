/*
 * Checks the functions that turn queue items into what the list shows: which rows pass the filter
 * and search, the text of their columns, their marks and the total line. They are called directly
 * with items built in memory, so no window or queue is involved.
 */
#include "views/queue_view.h"

#include <gtest/gtest.h>

namespace trevana {
namespace {

QueueItem item(std::string path, std::string status = "pending", long long attempts = 0) {
  QueueItem i;
  i.id = 7;
  i.src_path = std::move(path);
  // The status goes in as text. When it maps to Other, the original wording is kept beside it so
  // that it is not lost.
  i.status = status_from_text(status);
  if (i.status == ItemStatus::Other) i.other_status = status;
  i.attempts = attempts;
  return i;
}

TEST(QueueViewTest, VisibilityCombinesTheStatusFilterAndTheFoldedSearch) {
  struct Case {
    std::string path, status, filter, search;
    bool visible;
  };
  // An item must pass both tests: the pending Holiday.mkv matches the search but not the Failed
  // filter, so it stays hidden. Both sides of the search are folded, and folding may change the
  // length: "Straße" becomes "strasse", which plain lower-casing would not give.
  const Case cases[] = {
      // The filter compares without regard to case; "All" shows everything.
      {"/v/a.mkv", "pending", "All", "", true},
      {"/v/a.mkv", "pending", "Pending", "", true},
      {"/v/a.mkv", "Pending", "pending", "", true},
      {"/v/a.mkv", "pending", "Failed", "", false},
      // A failed filter hides a pending match until it fails.
      {"/v/Holiday.mkv", "pending", "Failed", "holiday", false},
      {"/v/Holiday.mkv", "failed", "Failed", "holiday", true},
      // The search is trimmed and matched in the name or anywhere in the path.
      {"/media/Movies/x.mkv", "done", "All", "  movie  ", true},
      {"/media/Shows/x.mkv", "done", "All", "movie", false},
      {"/media/Shows/Movie night.mkv", "done", "All", "MOVIE N", true},
      // Case folding beyond ASCII.
      {"/v/Straße.mkv", "done", "All", "STRASSE", true},
      {"/v/ΣΟΦΊΑ.mkv", "done", "All", "σοφία", true},
      {"/v/Фильм.mkv", "done", "All", "ФИЛЬМ", true},
      {"/v/ÉTÉ.mkv", "done", "All", "été", true},
      {"/v/clip.mkv", "done", "All", "zzz", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(queue_item_is_visible(item(c.path, c.status), c.filter, c.search), c.visible)
        << c.path << " / " << c.status << " / " << c.filter << " / '" << c.search << "'";
    // The same case goes through the object form, built once from filter and search and then
    // applied to an item; both forms must agree.
    EXPECT_EQ(QueueVisibility(c.filter, c.search)(item(c.path, c.status)), c.visible);
  }
  EXPECT_EQ(normalize_queue_search_text("  movie \t"), "movie");
  // The invalid byte does not stop the folding: the "A" before it is still lowered.
  EXPECT_EQ(case_fold("A\xff"), "a\xff");  // bytes that are not UTF-8 stay as they are
}

TEST(QueueViewTest, RowFieldsMarksAndTotal) {
  QueueItem done = item("/media/Films/Big Film.mkv", "done", 2);
  done.id = 12;
  done.output_path = "/out/Big Film_converted.mkv";
  const QueueRowFields row = queue_row_fields(done);
  // The path is split at its last slash into name and folder, and the numbers become text.
  EXPECT_EQ(row, (QueueRowFields{"12", "Big Film.mkv", "/media/Films", "done", "2",
                                 "/out/Big Film_converted.mkv"}));
  EXPECT_EQ(queue_row_fields(item("/v/a.mp4")).output, "");

  using Marks = std::vector<std::string_view>;
  // Marks come in a fixed order: parity of the row index, then retry, then failed. One attempt
  // earns no retry mark and two do, but a failed item gets it even with 0 attempts.
  EXPECT_EQ(apply_row_tags(0, item("/a", "pending", 1)), Marks{"evenrow"});
  EXPECT_EQ(apply_row_tags(3, item("/a", "pending", 1)), Marks{"oddrow"});
  EXPECT_EQ(apply_row_tags(4, done), (Marks{"evenrow", "retry"}));  // two attempts, though done
  EXPECT_EQ(apply_row_tags(1, item("/a", "failed", 0)), (Marks{"oddrow", "retry", "failed"}));

  // Digits are grouped in threes from the right, and zero is still shown.
  EXPECT_EQ(queue_total_text(0), "Total: 0");
  EXPECT_EQ(queue_total_text(1500), "Total: 1,500");
  EXPECT_EQ(queue_total_text(1234567), "Total: 1,234,567");
}

}  // namespace
}  // namespace trevana
