#include "writers/document_frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace g2x {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "download.test.xml";
const std::string kHead =
    "<?xml version=\"1.0\"?>\r\n"
    "<?xml: stylesheet type=\"text/xsl\" href=\"download.xsl\" ?>\r\n"
    "<download>\r\n<protocol>P</protocol>\r\n";

// A fresh folder holding an old document.
class DocumentFolder : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(folder_ / kName, std::ios::binary) << "old"; }

  std::string document() const { return file_text(folder_ / kName); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  const TempFolder temp_{"document"};
  const fs::path& folder_ = temp_.path();
};

TEST_F(DocumentFolder, TheFinishStepDecidesWhetherTheOldDocumentIsReplaced) {
  struct Case {
    FinishStep step;
    bool finished;
    const char* console;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {FinishStep::kDone, true, "", true},
      {FinishStep::kReported, false, "", true},
      {FinishStep::kBroken, false, "cannot write output file download.test.xml\n", false},
  };
  for (const Case& c : cases) {
    std::ofstream(folder_ / kName, std::ios::binary) << "old";
    platform::RecordingConsole console;
    auto doc = open_download_document(console, folder_.native(), kName, "<protocol>P</protocol>\n");
    ASSERT_NE(doc, nullptr);
    doc->markup().text("<batch>\n</batch>\n");
    std::string seen;
    auto step = [&](const platform::Path& closed_file) {
      seen = file_text(fs::path(closed_file));
      return c.step;
    };
    const bool finished = close_download_document(console, *doc, step);
    const std::string whole = kHead + "<batch>\r\n</batch>\r\n</download>\r\n";
    EXPECT_EQ(seen, whole) << "the step sees the closed document whole";
    EXPECT_EQ(finished, c.finished);
    EXPECT_EQ(console.text(), c.console);
    EXPECT_EQ(document(), c.replaced ? whole : "old");
    EXPECT_EQ(files(), std::vector<std::string>{kName}) << "no temporary file is left";
  }
}

TEST_F(DocumentFolder, ADocumentDroppedUnfinishedLeavesTheOldOne) {
  platform::RecordingConsole console;
  {
    auto doc = open_download_document(console, folder_.native(), kName, "<protocol>P</protocol>\n");
    ASSERT_NE(doc, nullptr);
    doc->markup().text("<batch>\n");
  }
  EXPECT_EQ(document(), "old");
  EXPECT_EQ(files(), std::vector<std::string>{kName});
  EXPECT_EQ(console.text(), "");
}

TEST_F(DocumentFolder, WithoutAFolderTheDocumentCannotBeOpened) {
  platform::RecordingConsole console;
  EXPECT_EQ(open_download_document(console, std::nullopt, kName, "<protocol>P</protocol>\n"),
            nullptr);
  EXPECT_EQ(console.text(), "cannot open output file download.test.xml\n");
  EXPECT_EQ(document(), "old");
}

}  // namespace
}  // namespace g2x
