#include "reader/batch_source.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "memory_file_system.h"
#include "test_support.h"

namespace g2x {
namespace {

using platform::path_from_ascii;

bool is_mine(std::string_view probe_type) { return probe_type == "MINE"; }
bool is_nothing(std::string_view) { return false; }

// An in-memory root with one batch of the family (B1) and one of another (B2).
class BatchRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    write_batch("B1", "MINE");
    write_batch("B2", "OTHER");
  }

  static platform::Path file(const char* folder, const char* name) {
    return in_root(std::string(folder) + "/" + name);
  }
  void write_batch(const char* name, const char* probe) {
    files_.add_file(file(name, "header.txt"), std::string("probeType: ") + probe + "\r\n");
    files_.add_file(file(name, "readings.txt"), "set_no\r\n0\r\n");
    files_.add_file(file(name, "statistics.txt"), "set_no\r\n0\r\n");
  }

  const platform::Path prefix_ = memory_path("root/");
  platform::MemoryFileSystem files_;
};

TEST_F(BatchRoot, ReadingsOfAnotherFamilyAreOnlyReadThroughUnlessShared) {
  OwnBatches own(files_, is_mine);
  const HeldFolder mine = own.load_batch_texts(prefix_, path_from_ascii("B1"));
  const HeldFolder other = own.load_batch_texts(prefix_, path_from_ascii("B2"));
  ASSERT_FALSE(mine.load->failure);
  EXPECT_EQ(mine.load->texts.readings, "set_no\r\n0\r\n");
  EXPECT_EQ(mine.load->texts.statistics, "set_no\n0\n");
  ASSERT_FALSE(other.load->failure);
  EXPECT_FALSE(other.load->readings_kept);
  EXPECT_EQ(other.load->texts.readings, "");

  // Side by side, the first converter keeps another family's readings for
  // the converter it belongs to, which then takes them without a load.
  TurnKeeper keeper(2, 1 << 20);
  SharedBatches shared(keeper);
  SharedBatchSource first(files_, shared, 0, is_nothing);
  SharedBatchSource second(files_, shared, 1, is_mine);
  const HeldFolder loaded = first.load_batch_texts(prefix_, path_from_ascii("B1"));
  const HeldFolder taken = second.load_batch_texts(prefix_, path_from_ascii("B1"));
  EXPECT_TRUE(loaded.load->readings_kept);
  EXPECT_EQ(taken.load, loaded.load);
}

// Side by side, a folder's size comes from the load another converter
// keeps for the others, and from the files where its readings were only
// read through (the budget had no room for them) or nobody loaded it yet.
TEST_F(BatchRoot, AFoldersSizeComesFromTheLoadKeptForTheOthersOnlyWhereItIsWhole) {
  constexpr std::uint64_t kFileBytes = 17 + 11 + 11;  // as stored, with CR LF
  constexpr std::uint64_t kTextBytes = 16 + 11 + 9;   // header and statistics in text mode
  struct Case {
    std::size_t budget;
    std::uint64_t after_load;
  };
  for (const Case c : {Case{1 << 20, kTextBytes}, Case{20, kFileBytes}}) {
    TurnKeeper keeper(2, c.budget);
    SharedBatches shared(keeper);
    SharedBatchSource first(files_, shared, 0, is_nothing);
    SharedBatchSource second(files_, shared, 1, is_mine);
    EXPECT_EQ(second.folder_size(prefix_, path_from_ascii("B1")), kFileBytes);
    const HeldFolder loaded = first.load_batch_texts(prefix_, path_from_ascii("B1"));
    EXPECT_EQ(second.folder_size(prefix_, path_from_ascii("B1")), c.after_load) << c.budget;
  }
}

TEST_F(BatchRoot, ALoadStopsAtTheFirstFileThatFails) {
  struct Case {
    const char* file;
    bool folder;                       // a folder in the file's place
    std::optional<std::size_t> fails;  // reads fail after this many bytes
    BatchFile failed;
    LoadStep step;
  };
  const Case cases[] = {
      {"readings.txt", false, std::nullopt, BatchFile::kReadings, LoadStep::kOpen},
      {"statistics.txt", true, std::nullopt, BatchFile::kStatistics, LoadStep::kRead},
      {"header.txt", false, 3, BatchFile::kHeader, LoadStep::kRead},
  };
  for (const Case& c : cases) {
    platform::MemoryFileSystem files;
    for (const char* name : {"header.txt", "readings.txt", "statistics.txt"}) {
      if (name == std::string_view(c.file) && !c.fails) {
        if (c.folder) files.add_folder(file("B1", name));
        continue;
      }
      files.add_file(file("B1", name), "probeType: MINE\n");
    }
    if (c.fails) files.fail_reads(file("B1", c.file), *c.fails);
    OwnBatches own(files, is_mine);
    const HeldFolder held = own.load_batch_texts(prefix_, path_from_ascii("B1"));
    ASSERT_TRUE(held.load->failure) << c.file;
    EXPECT_EQ(held.load->failure->file, c.failed) << c.file;
    EXPECT_EQ(held.load->failure->step, c.step) << c.file;
    EXPECT_EQ(held.load->failure->path, file("B1", c.file));
  }
}

// Files are read in pieces: a text several pieces long must come whole, a
// CR LF split by a piece's end still becomes LF, and a read failing past the
// first piece must still fail the load, kept or only read through.
TEST_F(BatchRoot, LargeFilesComeWholeAndFailPastTheFirstPiece) {
  std::string readings = "set_no,index\r\n";
  for (int i = 0; readings.size() < (300u << 10); ++i) {
    readings += "0," + std::to_string(i) + std::string(1, static_cast<char>(i % 256)) + "\r\n";
  }
  std::string statistics(128u << 10, 'x');
  statistics.replace(statistics.size() - 1, 1, "\r");  // the CR ends the first piece
  statistics += "\nset_no\r\n";
  std::string expected_statistics = statistics;
  apply_text_mode(&expected_statistics);
  ASSERT_EQ(expected_statistics.size(), statistics.size() - 2);

  struct Case {
    ProbeFilter accepts;
    std::optional<std::size_t> fails;  // readings.txt fails after this many bytes
  };
  for (const Case& c : {Case{is_mine, std::nullopt}, Case{is_mine, 200u << 10},
                        Case{is_nothing, 200u << 10}}) {
    platform::MemoryFileSystem files;
    files.add_file(file("B1", "header.txt"), "probeType: MINE\r\n");
    files.add_file(file("B1", "readings.txt"), readings);
    files.add_file(file("B1", "statistics.txt"), statistics);
    if (c.fails) files.fail_reads(file("B1", "readings.txt"), *c.fails);
    OwnBatches own(files, c.accepts);
    const HeldFolder held = own.load_batch_texts(prefix_, path_from_ascii("B1"));
    if (c.fails) {
      ASSERT_TRUE(held.load->failure);
      EXPECT_EQ(held.load->failure->file, BatchFile::kReadings);
      EXPECT_EQ(held.load->failure->step, LoadStep::kRead);
      continue;
    }
    ASSERT_FALSE(held.load->failure);
    EXPECT_TRUE(held.load->texts.readings == readings);
    EXPECT_TRUE(held.load->texts.statistics == expected_statistics);
  }
}

}  // namespace
}  // namespace g2x
