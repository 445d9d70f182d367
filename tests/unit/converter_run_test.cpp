#include "writers/converter_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "writers/families.h"
#include "test_support.h"

namespace g2x {
namespace {

namespace fs = std::filesystem;

const char kCoatingHeader[] = "probeType: P2XD\nunits: microns\nlabel: Thickness\ngageSN: 7\n";
const char kReadings[] =
    "set_no,index,timestamp,Thickness,status\r\n"
    "0,1,2026-02-10 08:04:02,25.4,\r\n"
    "0,2,2026-02-10 08:04:09,50.8,\r\n";
const char kStatistics[] = "set_no,value_no,count\n0,0,2\n";

// One converter run of the coating family over an in-memory root; the
// document goes to a temporary folder.
class CoatingRun : public ::testing::Test {
 protected:

  // "root", or a path below it.
  platform::Path in_root(const std::string& relative) const {
    platform::Path path = platform::path_from_ascii("root");
    if (!relative.empty()) path.push_back(platform::kPathSeparator);
    for (char c : relative) {
      path.push_back(c == '/' ? platform::kPathSeparator : static_cast<platform::PathChar>(c));
    }
    return path;
  }
  std::string document() const { return file_text(out_ / "download.4172.xml"); }

  const TempFolder temp_{"run"};
  const fs::path& out_ = temp_.path();
};

TEST_F(CoatingRun, WritesTheFamilysBatchesAndStopsAtAFolderItCannotLoad) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // below the root
    bool completed;
    std::vector<std::string> document_has;
    std::string console_ends;
  };
  const std::vector<Case> cases = {
      {"a batch of the family",
       {{"B1/header.txt", kCoatingHeader},
        {"B1/readings.txt", kReadings},
        {"B1/statistics.txt", kStatistics}},
       true,
       {"<gage_sn>7</gage_sn>", "<batch_name>B1</batch_name>",
        "<value>1.000000</value>", "<value>2.000000</value>", "</batch>\r\n</download>\r\n"},
       "\n"},
      {"only another family's batch",
       {{"B1/header.txt", "probeType: ENV\n"},
        {"B1/readings.txt", kReadings},
        {"B1/statistics.txt", kStatistics}},
       true,
       {"</protocol>\r\n</download>\r\n"},
       ""},
      {"a batch without statistics ends the run, the document finished",
       {{"B1/header.txt", kCoatingHeader},
        {"B1/readings.txt", kReadings},
        {"B1/statistics.txt", kStatistics},
        {"B2/header.txt", kCoatingHeader},
        {"B2/readings.txt", kReadings}},
       false,
       {"<batch_name>B1</batch_name>", "</batch>\r\n</download>\r\n"},
       "cannot open output file " + narrow_path(in_root("B2/statistics.txt")) + "\n"},
  };
  const Family& coating = families()[0];
  for (const Case& c : cases) {
    platform::MemoryFileSystem files;
    for (const auto& [path, bytes] : c.files) files.add_file(in_root(path), bytes);
    OwnBatches source(files, coating.accepts);
    platform::RecordingConsole console;
    EXPECT_EQ(run_converter(console, files, in_root(""), out_.native(), coating, source),
              c.completed)
        << c.name;
    const std::string written = document();
    for (const std::string& part : c.document_has) {
      EXPECT_NE(written.find(part), std::string::npos) << c.name << ": " << part;
    }
    EXPECT_TRUE(console.text().ends_with(c.console_ends)) << c.name << ": " << console.text();
  }
}

TEST_F(CoatingRun, AMissingRootLeavesTheOldDocument) {
  std::ofstream(out_ / "download.4172.xml", std::ios::binary) << "old";
  platform::MemoryFileSystem files;
  const Family& coating = families()[0];
  OwnBatches source(files, coating.accepts);
  platform::RecordingConsole console;
  EXPECT_FALSE(run_converter(console, files, platform::path_from_ascii("root"), out_.native(),
                             coating, source));
  EXPECT_EQ(console.text(), "process4172 1006: FindFirstFile() error " +
                                std::to_string(platform::kMissingFolderError) + " \n");
  EXPECT_EQ(document(), "old");
}

}  // namespace
}  // namespace g2x
