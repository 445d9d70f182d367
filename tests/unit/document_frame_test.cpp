#include "writers/document_frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "memory_file_system.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "test_support.h"

namespace g2x {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "download.test.xml";
constexpr const char* kProtocol = "<protocol>P</protocol>\n";
const std::string kHead =
    "<?xml version=\"1.0\"?>\r\n"
    "<?xml: stylesheet type=\"text/xsl\" href=\"download.xsl\" ?>\r\n"
    "<download>\r\n<protocol>P</protocol>\r\n";

// An output folder holding an old document, on disk or in memory.
class OutputFolder {
 public:
  virtual ~OutputFolder() = default;
  virtual platform::FileSystem& files() = 0;
  virtual platform::Path folder() const = 0;
  virtual void put_old() = 0;
  virtual std::string document() const = 0;
  // The names the folder holds: no temporary file may stay behind.
  virtual std::vector<std::string> entries() const = 0;
};

class DiskFolder : public OutputFolder {
 public:
  platform::FileSystem& files() override { return platform::disk(); }
  platform::Path folder() const override { return temp_.path().native(); }
  void put_old() override { std::ofstream(temp_.path() / kName, std::ios::binary) << "old"; }
  std::string document() const override { return file_text(temp_.path() / kName); }
  std::vector<std::string> entries() const override {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  const TempFolder temp_{"document"};
};

class MemoryFolder : public OutputFolder {
 public:
  platform::MemoryFileSystem& files() override { return files_; }
  platform::Path folder() const override { return platform::path_from_ascii("out"); }
  platform::Path path() const {
    return folder() + platform::kPathSeparator + platform::path_from_ascii(kName);
  }
  void put_old() override { files_.add_file(path(), "old"); }
  std::string document() const override { return files_.file_bytes(path()).value_or(""); }
  std::vector<std::string> entries() const override { return {kName}; }

 private:
  platform::MemoryFileSystem files_;
};

std::vector<std::unique_ptr<OutputFolder>> both_folders() {
  std::vector<std::unique_ptr<OutputFolder>> folders;
  folders.push_back(std::make_unique<DiskFolder>());
  folders.push_back(std::make_unique<MemoryFolder>());
  return folders;
}

TEST(DownloadDocument, TheFinishStepDecidesWhetherTheOldDocumentIsReplaced) {
  struct Case {
    FinishStep step;
    const char* console;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {FinishStep::kDone, "", true},
      {FinishStep::kBroken, "cannot write output file download.test.xml\n", false},
  };
  const std::string whole = kHead + "<batch>\r\n</batch>\r\n</download>\r\n";
  for (auto& out : both_folders()) {
    for (const Case& c : cases) {
      out->put_old();
      platform::RecordingConsole console;
      auto doc = open_download_document(console, out->files(), out->folder(), kName, kProtocol);
      ASSERT_NE(doc, nullptr);
      doc->markup().text("<batch>\n</batch>\n");
      std::string seen;
      auto step = [&](platform::DocumentFile& closed_file) {
        // The step sees the closed document whole, through the file.
        auto file = closed_file.reopen();
        seen.resize(closed_file.size().value());
        EXPECT_TRUE(file.ok() && file.value()->read_at(0, seen.data(), seen.size()) &&
                    file.value()->close());
        return c.step;
      };
      close_download_document(console, *doc, step);
      EXPECT_EQ(seen, whole);
      EXPECT_EQ(console.text(), c.console);
      EXPECT_EQ(out->document(), c.replaced ? whole : "old");
      EXPECT_EQ(out->entries(), std::vector<std::string>{kName});
    }
  }
}

TEST(DownloadDocument, ADocumentDroppedUnfinishedLeavesTheOldOne) {
  for (auto& out : both_folders()) {
    out->put_old();
    platform::RecordingConsole console;
    {
      auto doc = open_download_document(console, out->files(), out->folder(), kName, kProtocol);
      ASSERT_NE(doc, nullptr);
      doc->markup().text("<batch>\n");
    }
    EXPECT_EQ(out->document(), "old");
    EXPECT_EQ(out->entries(), std::vector<std::string>{kName});
    EXPECT_EQ(console.text(), "");
  }
}

TEST(DownloadDocument, AWriteThatFailsLeavesTheOldOne) {
  MemoryFolder out;
  out.put_old();
  out.files().fail_writes(out.path(), 40);
  platform::RecordingConsole console;
  auto doc = open_download_document(console, out.files(), out.folder(), kName, kProtocol);
  ASSERT_NE(doc, nullptr);
  bool stepped = false;
  close_download_document(console, *doc, [&](platform::DocumentFile&) {
    stepped = true;
    return FinishStep::kDone;
  });
  EXPECT_FALSE(stepped) << "a broken file gets no finishing step";
  EXPECT_EQ(console.text(), "cannot write output file download.test.xml\n");
  EXPECT_EQ(out.document(), "old");
}

TEST(DownloadDocument, WithoutAUsableFolderTheDocumentCannotBeOpened) {
  MemoryFolder out;
  out.put_old();
  // A file where the folder should be.
  out.files().add_file(platform::path_from_ascii("file"), "");
  const std::vector<std::optional<platform::Path>> folders = {
      std::nullopt, platform::path_from_ascii("file"),
      platform::path_from_ascii("file") + platform::kPathSeparator +
          platform::path_from_ascii("below")};
  for (const auto& folder : folders) {
    platform::RecordingConsole console;
    EXPECT_EQ(open_download_document(console, out.files(), folder, kName, kProtocol), nullptr);
    EXPECT_EQ(console.text(), "cannot open output file download.test.xml\n");
  }
  EXPECT_EQ(out.document(), "old");
}

}  // namespace
}  // namespace g2x
