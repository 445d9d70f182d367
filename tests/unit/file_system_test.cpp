// The disk and the in-memory file system keep one contract: what the tests
// see in memory is what a run sees on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "both_file_systems.h"
#include "platform/file_system.h"

namespace g2x {
namespace {

using FileSystemContract = OnBothFileSystems;
INSTANTIATE_TEST_SUITE_P(Both, FileSystemContract, kBothFileSystems, file_system_name);

// The folder comes in by value, so the separator is added to a copy and the caller's path stays as
// it was.
platform::Path with_separator(platform::Path folder) {
  folder.push_back(platform::kPathSeparator);
  return folder;
}

// Folders and files, links followed; the disk's "." and ".." are passed
// over as the batch scan passes over them.
TEST_P(FileSystemContract, AListingGivesEveryEntryOnce) {
  folder().add_file("root/B1/header.txt", "h");
  folder().add_file("root/B2/readings.txt", "r");
  folder().add_file("root/notes.txt", "n");
  auto listing = folder().files().open_folder(with_separator(folder().path("root")));
  ASSERT_TRUE(listing.ok());
  std::vector<std::pair<std::string, bool>> entries;
  while (auto entry = listing.value()->next()) {
    // The name is narrowed one character at a time, which keeps it intact because the names here
    // are plain ASCII.
    const std::string name(entry->name.begin(), entry->name.end());
    if (name != "." && name != "..") entries.emplace_back(name, entry->is_dir);
  }
  // Neither file system is held to an order of entries. Sorting by name makes the lists
  // comparable, while an entry given twice or left out still shows as a difference.
  std::sort(entries.begin(), entries.end());
  const std::vector<std::pair<std::string, bool>> expected = {
      {"B1", true}, {"B2", true}, {"notes.txt", false}};
  EXPECT_EQ(entries, expected);
}

TEST_P(FileSystemContract, AFileIsReadWholeAndThenEnds) {
  // The length is given because the text holds a NUL byte, where a plain literal would end after
  // "two". It counts 5 + 3 + 1 + 6 = 15 bytes, and the CR and LF must come back unchanged too.
  const std::string bytes("one\r\ntwo\0three\n", 15);
  folder().add_file("root/B1/readings.txt", bytes);
  const platform::Path path = folder().path("root/B1/readings.txt");
  const auto size = folder().files().file_size(path);
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(size.value(), bytes.size());
  auto file = folder().files().open_input(path);
  ASSERT_TRUE(file.ok());
  // The buffer has room for four bytes more than the file, so the read asks for 19 and must report
  // the 15 that exist.
  std::string read(bytes.size() + 4, '\0');
  EXPECT_EQ(file.value()->read(read.data(), read.size()), bytes.size());
  EXPECT_EQ(read.substr(0, bytes.size()), bytes);
  // A read at the end gives 0 bytes, and failed() staying false is what tells the end of the file
  // from a read error.
  EXPECT_EQ(file.value()->read(read.data(), 1), 0u);
  EXPECT_FALSE(file.value()->failed());
}

// Reads at an offset, in any order: in the middle, across the end, at it
// and past it; the end is not a failure.
TEST_P(FileSystemContract, AFileIsReadAtAnyOffset) {
  const std::string bytes = "0123456789abcdef";
  folder().add_file("root/B1/readings.txt", bytes);
  auto file = folder().files().open_input(folder().path("root/B1/readings.txt"));
  ASSERT_TRUE(file.ok());
  struct Case {
    std::uint64_t at;
    std::size_t size;
    const char* expected;
  };
  for (const Case& c : {Case{10, 4, "abcd"}, Case{2, 3, "234"}, Case{12, 10, "cdef"},
                        Case{16, 3, ""}, Case{40, 3, ""}, Case{0, 16, "0123456789abcdef"}}) {
    SCOPED_TRACE(c.at);
    std::string read(c.size, '\0');
    read.resize(file.value()->read_at(c.at, read.data(), read.size()));
    EXPECT_EQ(read, c.expected);
  }
  EXPECT_FALSE(file.value()->failed());
}

TEST_P(FileSystemContract, WhatIsMissingCannotBeOpened) {
  platform::FileSystem& files = folder().files();
  const auto listing = files.open_folder(with_separator(folder().path("missing")));
  ASSERT_FALSE(listing.ok());
  EXPECT_EQ(listing.error(), platform::kMissingFolderError);
  EXPECT_FALSE(files.open_input(folder().path("missing.txt")).ok());
  EXPECT_FALSE(files.file_size(folder().path("missing.txt")).ok());
}

// A document written as "new" into `folder`, committed or discarded.
TEST_P(FileSystemContract, ADocumentReplacesTheOldOneOnlyWhenCommitted) {
  struct Case {
    const char* name;
    const char* old;     // "out/d.xml" before, if any
    const char* file;    // a file added first, if any
    const char* folder;  // where the document is opened
    bool commit;
    platform::OutputOpen opened;
    std::optional<std::string> after;  // the document's bytes at the end
  };
  using platform::OutputOpen;
  // The last two cases put a file where a folder is needed, once at the folder itself and once one
  // level above it. Opening must then fail, and no document can exist at the end.
  const std::vector<Case> cases = {
      {"a missing folder is created", nullptr, nullptr, "out/new/deeper", true,
       OutputOpen::kOpened, "new"},
      {"a committed document replaces the old", "old", nullptr, "out", true,
       OutputOpen::kOpened, "new"},
      {"a discarded document leaves the old", "old", nullptr, "out", false,
       OutputOpen::kOpened, "old"},
      {"a file in place of the folder", nullptr, "out", "out", true, OutputOpen::kCannotOpen,
       std::nullopt},
      {"a file in place of a folder above", nullptr, "out", "out/below", true,
       OutputOpen::kCannotOpen, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // Each case in a folder of its own.
    const std::string at = "case" + std::to_string(i) + "/";
    if (c.old != nullptr) folder().add_file(at + "out/d.xml", c.old);
    if (c.file != nullptr) folder().add_file(at + c.file, "");
    const std::string document_folder = at + c.folder;
    // The document is opened with the old one still in place. Its bytes may change only at
    // commit(), which comes after append() and close().
    platform::OpenedDocument document =
        folder().files().open_document(folder().path(document_folder), "d.xml");
    ASSERT_EQ(document.result, c.opened);
    if (document.file) {
      ASSERT_TRUE(document.file->append("new"));
      ASSERT_TRUE(document.file->close());
      if (c.commit) {
        EXPECT_TRUE(document.file->commit());
      } else {
        document.file->discard();
      }
      // The file object goes before the folder is looked at. Whether the document was committed or
      // discarded, "d.xml" must be the only name left, with nothing else from the writing beside
      // it.
      document.file.reset();
      EXPECT_EQ(folder().names(document_folder), std::vector<std::string>{"d.xml"});
    }
    // This also runs where nothing was opened: there c.after is empty, so file_bytes() must report
    // no document at all.
    EXPECT_EQ(folder().file_bytes(document_folder + "/d.xml"), c.after);
  }
}

}  // namespace
}  // namespace g2x
