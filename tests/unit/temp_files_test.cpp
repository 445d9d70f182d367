#include "platform/temp_files.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform::temp_files {
namespace {

Path P(std::string_view ascii) { return path_from_ascii(ascii); }

// Only the names this program makes may be taken for a stopped run's
// temporary file: anything else in the folder is the user's.
TEST(TempFiles, OwnerIsReadOnlyFromOurOwnNames) {
  struct Case {
    Path entry;
    unsigned long owner;
  };
  const std::vector<Case> cases = {
      {P("download.4172.xml.1234.tmp"), 1234},
      {name_for(P("download.4172.xml"), 99, P("download.4172.xml")), 99},
      {name_for(P("/d/download.4172.xml"), 99, P("/d/download.env.xml")).substr(3), 99},
      {P("download.4172.xml.1234.download.env.xml.tmp"), 1234},
      {P("download.4172.xml..download.env.xml.tmp"), 0},
      {P("download.4172.xml"), 0},
      {P("download.4172.xml..tmp"), 0},
      {P("download.4172.xml.12a4.tmp"), 0},
      {P("download.4172.xml.1234.tmp.old"), 0},
      {P("download.env.xml.1234.tmp"), 0},
      {P("xdownload.4172.xml.1234.tmp"), 0},
      {P("download.4172.xml.12345678901.tmp"), 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(owner_of(cases[i].entry, P("download.4172.xml")), cases[i].owner) << i;
  }
}

// Two documents that lead to one file must not share a temporary file.
TEST(TempFiles, NamesDifferForDocumentsLeadingToOneFile) {
  const Path own = name_for(P("/d/target.xml"), 7, P("/d/target.xml"));
  const Path first = name_for(P("/d/target.xml"), 7, P("/d/download.4172.xml"));
  const Path second = name_for(P("/d/target.xml"), 7, P("/d/download.env.xml"));
  EXPECT_TRUE(own == P("/d/target.xml.7.tmp"));
  EXPECT_NE(first, second);
  EXPECT_NE(first, own);
}

TEST(TempFiles, TrackedFilesAreRemovedUntilUntracked) {
  static std::vector<Path> removed;
  removed.clear();
  auto record = [](const PathChar* path) {
    removed.emplace_back(path);
    return 0;
  };
  ASSERT_TRUE(track(P("/a/one.tmp")));
  ASSERT_TRUE(track(P("/a/two.tmp")));
  untrack(P("/a/one.tmp"));
  EXPECT_FALSE(is_tracked(P("/a/one.tmp")));
  EXPECT_TRUE(is_tracked(P("/a/two.tmp")));
  remove_all(record);
  EXPECT_TRUE(removed == std::vector<Path>{P("/a/two.tmp")});
  untrack(P("/a/two.tmp"));
  removed.clear();
  remove_all(record);
  EXPECT_TRUE(removed.empty());
}

}  // namespace
}  // namespace platform::temp_files
