#include "reader/batch_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace g2x {
namespace {

namespace fs = std::filesystem;

bool is_mine(std::string_view probe_type) { return probe_type == "MINE"; }

// A root with one batch of the family (B1) and one of another (B2).
class BatchRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("gauge2xml-source-" + std::to_string(std::random_device()()));
    write_batch("B1", "MINE");
    write_batch("B2", "OTHER");
    prefix_ = root_.native();
    prefix_.push_back(platform::kPathSeparator);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write_batch(const char* name, const char* probe) {
    fs::create_directories(root_ / name);
    std::ofstream(root_ / name / "header.txt", std::ios::binary) << "probeType: " << probe << "\n";
    std::ofstream(root_ / name / "readings.txt", std::ios::binary) << "set_no\r\n0\r\n";
    std::ofstream(root_ / name / "statistics.txt", std::ios::binary) << "set_no\r\n0\r\n";
  }

  fs::path root_;
  platform::Path prefix_;
};

TEST_F(BatchRoot, ReadingsOfAnotherFamilyAreOnlyReadThroughUnlessShared) {
  OwnBatches own(is_mine);
  const HeldFolder mine = own.load_batch_texts(prefix_, platform::path_from_ascii("B1"));
  const HeldFolder other = own.load_batch_texts(prefix_, platform::path_from_ascii("B2"));
  ASSERT_FALSE(mine.load->failure);
  EXPECT_EQ(mine.load->texts.readings, "set_no\r\n0\r\n");
  EXPECT_EQ(mine.load->texts.statistics, "set_no\n0\n");
  ASSERT_FALSE(other.load->failure);
  EXPECT_FALSE(other.load->readings_kept);
  EXPECT_EQ(other.load->texts.readings, "");

  // Side by side, the first converter keeps another family's readings for
  // the converter it belongs to, which then takes them without a load.
  SharedBatches shared(2, 1 << 20);
  SharedBatchSource first(shared, 0, [](std::string_view) { return false; });
  SharedBatchSource second(shared, 1, is_mine);
  const HeldFolder loaded = first.load_batch_texts(prefix_, platform::path_from_ascii("B1"));
  const HeldFolder taken = second.load_batch_texts(prefix_, platform::path_from_ascii("B1"));
  EXPECT_TRUE(loaded.load->readings_kept);
  EXPECT_EQ(taken.load, loaded.load);
}

TEST_F(BatchRoot, AMissingFileStopsTheLoadAtIt) {
  fs::remove(root_ / "B1" / "readings.txt");
  OwnBatches own(is_mine);
  const HeldFolder held = own.load_batch_texts(prefix_, platform::path_from_ascii("B1"));
  ASSERT_TRUE(held.load->failure);
  EXPECT_EQ(held.load->failure->file, BatchFile::kReadings);
  EXPECT_EQ(held.load->failure->step, LoadStep::kOpen);
  EXPECT_EQ(held.load->texts.statistics, "");
}

}  // namespace
}  // namespace g2x
