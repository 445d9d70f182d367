#include "reader/batch_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>

namespace g2x {
namespace {

platform::Path P(const char* ascii) { return platform::path_from_ascii(ascii); }

TEST(BatchFolders, SortByCodeUnits) {
  std::vector<platform::Path> names = {P("B2"), P("B10"), P("Ba"), P("B_1"), P("BZ"),
                                       P("B1")};
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    return compare_batch_folders(a, b) < 0;
  });
  std::vector<platform::Path> want = {P("B1"), P("B10"), P("B2"), P("BZ"), P("B_1"),
                                      P("Ba")};
  EXPECT_EQ(names, want);
  EXPECT_EQ(compare_batch_folders(P("B1"), P("B1")), std::strong_ordering::equal);
  EXPECT_EQ(compare_batch_folders(P("B1"), P("B10")), std::strong_ordering::less);
  EXPECT_EQ(compare_batch_folders(P("B10"), P("B1")), std::strong_ordering::greater);
}

TEST(BatchFolders, HighCodeUnitsSortAfterAscii) {
  platform::Path high = P("B");
  high.push_back(static_cast<platform::PathChar>(0xE9));
  EXPECT_EQ(compare_batch_folders(P("Bz"), high), std::strong_ordering::less);
}

// Windows cuts the root at a double quote (the \" artefact of its command
// line); a Linux name may hold one. A root left empty is no folder at all.
TEST(BatchFolders, RootPrefix) {
  platform::Path sep(1, platform::kPathSeparator);
  const bool cut = platform::kRootCutAtQuote;
  EXPECT_EQ(make_root_prefix(P("data")), P("data") + sep);
  EXPECT_EQ(make_root_prefix(P("data\"")), (cut ? P("data") : P("data\"")) + sep);
  EXPECT_EQ(make_root_prefix(P("da\"ta\"x")), (cut ? P("da") : P("da\"ta\"x")) + sep);
  EXPECT_EQ(make_root_prefix(P("")), std::nullopt);
  EXPECT_EQ(make_root_prefix(P("\"")).has_value(), !cut);
}

TEST(BatchFolders, TextModeRules) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\n", "a\rb\n"},          // lone CR stays
      {"a\r\r\nb", "a\r\nb"},        // only the CR right before LF goes
      {"a\nb\x1a" "c\n", "a\nb"},    // 0x1A ends the text
      {"\r", "\r"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    apply_text_mode(&text);
    EXPECT_EQ(text, c.out);
  }
}

}  // namespace
}  // namespace g2x
