#include "reader/batch_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "memory_file_system.h"
#include "test_support.h"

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

// A large readings file read in pieces side by side, the pieces done last
// to first on threads of their own, gives the load one read from the start
// gives: the same text kept or read through, and the same failure where a
// read fails partway, in the middle of a piece or at its edge.
TEST(BatchFolders, LargeReadingsReadSideBySideLoadAsOneRead) {
  const SideBySide backwards = [](std::size_t count,
                                  const std::function<void(std::size_t)>& work) {
    std::vector<std::thread> threads;
    for (std::size_t i = count; i-- > 0;) threads.emplace_back(work, i);
    for (std::thread& thread : threads) thread.join();
  };
  std::string readings;
  for (std::size_t line = 0; readings.size() < (std::size_t{19} << 20) + 777; ++line) {
    readings += std::to_string(line % 7) + "," + std::to_string(line) + ",2026-01-01\r\n";
  }
  const std::size_t mib = std::size_t{1} << 20;
  for (const std::optional<std::size_t> fails_after :
       {std::optional<std::size_t>(), std::optional(9 * mib + 5), std::optional(8 * mib)}) {
    platform::MemoryFileSystem files;
    files.add_file(memory_path("root/B1/header.txt"), "probeType: HB\n");
    files.add_file(memory_path("root/B1/readings.txt"), readings);
    files.add_file(memory_path("root/B1/statistics.txt"), "set_no\n0\n");
    if (fails_after) files.fail_reads(memory_path("root/B1/readings.txt"), *fails_after);
    for (bool keep : {true, false}) {
      SCOPED_TRACE(testing::Message() << "kept " << keep << ", failing after "
                                      << fails_after.value_or(0));
      const ReadPlan plan = [keep](BatchFile, std::string_view, std::uint64_t) { return keep; };
      const FolderLoad one = read_batch_folder(files, memory_path("root/"), P("B1"), plan);
      const FolderLoad side =
          read_batch_folder(files, memory_path("root/"), P("B1"), plan, backwards);
      // Not EXPECT_EQ: a difference would print megabytes.
      EXPECT_TRUE(side.texts.readings == one.texts.readings);
      EXPECT_EQ(side.texts.statistics, one.texts.statistics);
      EXPECT_EQ(side.readings_kept, one.readings_kept);
      ASSERT_EQ(side.failure.has_value(), fails_after.has_value());
      if (side.failure) {
        EXPECT_EQ(side.failure->step, one.failure->step);
      }
      if (!fails_after && keep) {
        EXPECT_EQ(side.texts.readings.size(), readings.size());
      }
    }
  }
}

}  // namespace
}  // namespace g2x
