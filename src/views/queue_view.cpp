/*
 * Decides which queue items are listed and what their rows show. Search text and candidate names
 * go through the same case_fold, so matching is a plain substring test on folded UTF-8.
 * QueueVisibility prepares filter and search once in its constructor and then tests items against
 * them; the row functions work from the item alone, apart from the row position and total passed
 * in.
 */
#include "views/queue_view.h"

#include "app/text_util.h"

namespace trevana {

namespace {

bool in(char32_t cp, char32_t low, char32_t high) { return cp >= low && cp <= high; }

// Case pairs laid out as upper, lower, upper, lower ...: `upper_parity` is the parity of the
// upper-case member.
char32_t fold_pair(char32_t cp, unsigned upper_parity) {
  // With parity 0, U+0100 is even and becomes U+0101, while U+0101 stays. With parity 1, U+0139
  // becomes U+013A. The range passed in must hold complete pairs, or an unrelated character would
  // be shifted.
  return (cp & 1U) == upper_parity ? cp + 1 : cp;
}

// Full case folding for the scripts a file name is likely to use. Returns the folded text of one
// code point.
void fold_code_point(char32_t cp, std::string& out) {
  if (in(cp, 'A', 'Z')) return append_utf8(out, cp + 0x20);
  if (cp < 0x80) return append_utf8(out, cp);
  // None of these code points lies in a range below: their folded form is at an irregular distance
  // or takes two characters, so the output can be longer than the input.
  switch (cp) {
    case 0x00B5:
      return append_utf8(out, 0x03BC);  // micro sign -> mu
    case 0x00DF:
      out += "ss";
      return;  // sharp s
    case 0x0130:
      out += "i\xCC\x87";
      return;  // capital I with dot above
    case 0x0149:
      append_utf8(out, 0x02BC);
      out += 'n';
      return;
    case 0x0178:
      return append_utf8(out, 0x00FF);
    case 0x017F:
      out += 's';
      return;  // long s
    case 0x0386:
      return append_utf8(out, 0x03AC);
    case 0x038C:
      return append_utf8(out, 0x03CC);
    case 0x03C2:
      return append_utf8(out, 0x03C3);  // final sigma
    case 0x04C0:
      return append_utf8(out, 0x04CF);
    case 0x1E9E:
      out += "ss";
      return;  // capital sharp s
    default:
      break;
  }
  // U+00D7 is the multiplication sign, which has no case though it sits among the capitals.
  if (in(cp, 0x00C0, 0x00DE) && cp != 0x00D7) return append_utf8(out, cp + 0x20);
  if (in(cp, 0x0100, 0x012F) || in(cp, 0x0132, 0x0137) || in(cp, 0x014A, 0x0177))
    return append_utf8(out, fold_pair(cp, 0));
  // The upper-case letters are the odd code points here, unlike in the ranges just above.
  if (in(cp, 0x0139, 0x0148) || in(cp, 0x0179, 0x017E)) return append_utf8(out, fold_pair(cp, 1));
  if (in(cp, 0x0388, 0x038A)) return append_utf8(out, cp + 0x25);
  if (in(cp, 0x038E, 0x038F)) return append_utf8(out, cp + 0x3F);
  if (in(cp, 0x0391, 0x03AB) && cp != 0x03A2) return append_utf8(out, cp + 0x20);
  if (in(cp, 0x0400, 0x040F)) return append_utf8(out, cp + 0x50);
  if (in(cp, 0x0410, 0x042F)) return append_utf8(out, cp + 0x20);
  // The gap from U+0482 to U+0489 holds a sign and combining marks, not case pairs.
  if (in(cp, 0x0460, 0x0481) || in(cp, 0x048A, 0x04BF) || in(cp, 0x04D0, 0x052F))
    return append_utf8(out, fold_pair(cp, 0));
  if (in(cp, 0x04C1, 0x04CE)) return append_utf8(out, fold_pair(cp, 1));
  if (in(cp, 0x1E00, 0x1E95) || in(cp, 0x1EA0, 0x1EFF)) return append_utf8(out, fold_pair(cp, 0));
  append_utf8(out, cp);
}

}  // namespace

std::string normalize_queue_search_text(std::string_view text) { return std::string(trim(text)); }

std::string case_fold(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    // Decoding has to move pos past the character, since only the failure branch advances it here.
    // A bad byte is copied alone and decoding resumes at the next one, so FF 41 becomes FF 61.
    if (const std::optional<char32_t> cp = decode_utf8(utf8, pos)) {
      fold_code_point(*cp, out);
    } else {
      out += utf8[pos++];  // not UTF-8: kept as it is
    }
  }
  return out;
}

QueueVisibility::QueueVisibility(std::string_view filter, std::string_view search_text)
    : filter_(to_lower_ascii(filter)), search_(case_fold(trim(search_text))) {
  // An empty filter therefore means the same as "all".
  if (filter_ == "all") filter_.clear();
}

bool QueueVisibility::operator()(const QueueItem& item) const {
  // A filter that equals no status hides every item; it is not ignored.
  if (!filter_.empty() && filter_ != to_lower_ascii(item_status_text(item))) return false;
  if (search_.empty()) return true;
  const std::string name = path_to_utf8(path_from_utf8(item.src_path).filename());
  return contains(case_fold(name), search_) || contains(case_fold(item.src_path), search_);
}

bool queue_item_is_visible(const QueueItem& item, std::string_view filter,
                           std::string_view search_text) {
  return QueueVisibility(filter, search_text)(item);
}

QueueRowFields queue_row_fields(const QueueItem& item) {
  // A bare "clip.mkv" gives that file name and an empty folder.
  const auto path = path_from_utf8(item.src_path);
  QueueRowFields row;
  row.id = std::to_string(item.id);
  row.file = path_to_utf8(path.filename());
  row.folder = path_to_utf8(path.parent_path());
  row.status = std::string(item_status_text(item));
  row.attempts = std::to_string(item.attempts);
  row.output = item.output_path.value_or("");
  return row;
}

bool queue_row_needs_retry_mark(const QueueItem& item) {
  return item.attempts > 1 || item.status == ItemStatus::Failed;
}

bool queue_row_needs_failed_mark(const QueueItem& item) {
  return item.status == ItemStatus::Failed;
}

std::vector<std::string_view> apply_row_tags(std::size_t position, const QueueItem& item) {
  // The stripe depends on the displayed position, so it changes when a row above appears or goes.
  // A failed item at position 3 gets oddrow, retry, failed, in that order.
  std::vector<std::string_view> marks = {position % 2 == 0 ? MARK_EVEN_ROW : MARK_ODD_ROW};
  if (queue_row_needs_retry_mark(item)) marks.push_back(MARK_RETRY);
  if (queue_row_needs_failed_mark(item)) marks.push_back(MARK_FAILED);
  return marks;
}

std::string queue_total_text(long long displayed_rows) {
  return "Total: " + group_thousands(displayed_rows);
}

}  // namespace trevana
