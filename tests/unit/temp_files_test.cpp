#include "platform/temp_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::temp_files {
namespace {

// Only the names this program makes may be taken for a stopped run's
// temporary file: anything else in the folder is the user's.
TEST(TempFiles, OwnerIsReadOnlyFromOurOwnNames) {
  struct Case {
    std::string entry;
    unsigned long owner;
  };
  const std::vector<Case> cases = {
      {"download.4172.xml.1234.tmp", 1234},
      {name_for("download.4172.xml", 99), 99},
      {"download.4172.xml", 0},
      {"download.4172.xml..tmp", 0},
      {"download.4172.xml.12a4.tmp", 0},
      {"download.4172.xml.1234.tmp.old", 0},
      {"download.env.xml.1234.tmp", 0},
      {"xdownload.4172.xml.1234.tmp", 0},
      {"download.4172.xml.12345678901.tmp", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(owner_of(c.entry, "download.4172.xml"), c.owner) << c.entry;
  }
}

TEST(TempFiles, TrackedFilesAreRemovedUntilUntracked) {
  static std::vector<std::string> removed;
  removed.clear();
  auto record = [](const char* path) {
    removed.emplace_back(path);
    return 0;
  };
  ASSERT_TRUE(track("/a/one.tmp"));
  ASSERT_TRUE(track("/a/two.tmp"));
  untrack("/a/one.tmp");
  remove_all(record);
  EXPECT_EQ(removed, std::vector<std::string>{"/a/two.tmp"});
  untrack("/a/two.tmp");
  removed.clear();
  remove_all(record);
  EXPECT_TRUE(removed.empty());
}

}  // namespace
}  // namespace platform::temp_files
