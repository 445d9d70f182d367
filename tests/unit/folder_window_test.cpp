#include "writers/folder_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "memory_file_system.h"
#include "test_support.h"
#include "writers/families.h"

namespace g2x {
namespace {

using platform::path_from_ascii;

bool is_mine(std::string_view probe_type) { return probe_type == "MINE"; }

// A family that takes the probe type MINE.
Family mine_family() {
  Family family = families()[0];
  family.accepts = is_mine;
  return family;
}
const Family kMine = mine_family();

// A window over folders B1 and B2 of `files`, keeping readings for `keep`.
struct Window {
  Window(platform::MemoryFileSystem& files, std::span<const KeptReadings> keep)
      : budget(1 << 20),
        window(files, {memory_path("root/"), {path_from_ascii("B1"), path_from_ascii("B2")}},
               budget, keep) {}
  MemoryBudget budget;
  FolderWindow window;
};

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

  platform::MemoryFileSystem files_;
};

// A folder's readings are kept for the families that take them, read
// through otherwise; a folder loaded without them is loaded again once a
// family that takes them is kept for, and ahead of the run's folder a
// load counts against the budget.
TEST_F(BatchRoot, ReadingsAreKeptOnlyForTheFamiliesThatTakeThem) {
  const KeptReadings mine[] = {{&kMine}};
  Window run(files_, mine);
  const std::shared_ptr<const FolderLoad> own = run.window.load(0);
  const std::shared_ptr<const FolderLoad> other = run.window.load(1);
  ASSERT_FALSE(own->failure);
  EXPECT_EQ(own->texts.readings, "set_no\r\n0\r\n");
  EXPECT_EQ(own->texts.statistics, "set_no\n0\n");
  ASSERT_FALSE(other->failure);
  EXPECT_FALSE(other->readings_kept);
  EXPECT_EQ(other->texts.readings, "");
  EXPECT_EQ(run.window.load(0), own) << "loaded once";
  EXPECT_FALSE(run.budget.try_hold((1 << 20) - other->texts.bytes() + 1));

  Window none(files_, {});
  EXPECT_FALSE(none.window.load(0)->readings_kept);
  none.window.keep_readings_for(mine);
  EXPECT_TRUE(none.window.load(0)->readings_kept);
  ASSERT_TRUE(none.window.peek(1, 1 << 20));
  EXPECT_FALSE(none.budget.try_hold(1 << 20));
  none.window.forget_before(1);
  EXPECT_TRUE(none.budget.try_hold(1 << 20)) << "the run's own folder is held anyway";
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
    const KeptReadings mine[] = {{&kMine}};
    Window run(files, mine);
    const std::shared_ptr<const FolderLoad> load = run.window.load(0);
    ASSERT_TRUE(load->failure) << c.file;
    EXPECT_EQ(load->failure->file, c.failed) << c.file;
    EXPECT_EQ(load->failure->step, c.step) << c.file;
    EXPECT_EQ(load->failure->path, file("B1", c.file));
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
    bool kept;
    std::optional<std::size_t> fails;  // readings.txt fails after this many bytes
  };
  for (const Case& c : {Case{true, std::nullopt}, Case{true, 200u << 10},
                        Case{false, 200u << 10}}) {
    platform::MemoryFileSystem files;
    files.add_file(file("B1", "header.txt"), "probeType: MINE\r\n");
    files.add_file(file("B1", "readings.txt"), readings);
    files.add_file(file("B1", "statistics.txt"), statistics);
    if (c.fails) files.fail_reads(file("B1", "readings.txt"), *c.fails);
    const KeptReadings mine[] = {{&kMine}};
    Window run(files, c.kept ? std::span<const KeptReadings>(mine)
                             : std::span<const KeptReadings>());
    const std::shared_ptr<const FolderLoad> load = run.window.load(0);
    if (c.fails) {
      ASSERT_TRUE(load->failure);
      EXPECT_EQ(load->failure->file, BatchFile::kReadings);
      EXPECT_EQ(load->failure->step, LoadStep::kRead);
      continue;
    }
    ASSERT_FALSE(load->failure);
    EXPECT_TRUE(load->texts.readings == readings);
    EXPECT_TRUE(load->texts.statistics == expected_statistics);
  }
}

}  // namespace
}  // namespace g2x
