/*
 * Drives a download document from opening to closing and checks what is left under its name, the
 * console text and, on both file systems, the names in the folder. Opening writes the head, the
 * markup takes the batches, and closing adds the end tag, runs the caller's finishing step and
 * then replaces the old document or leaves it. An "old" document put there beforehand shows which
 * of the two happened. The last test has a pool write the document while rendering goes on.
 */
#include "writers/document_frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "both_file_systems.h"
#include "memory_file_system.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "test_support.h"
#include "writers/memory_budget.h"
#include "writers/work_pool.h"

namespace g2x {
namespace {

constexpr const char* kName = "download.test.xml";
// Ends in a bare "\n", while kHead expects "\r\n" after the same element: line ends are converted
// on the way into the document.
constexpr const char* kProtocol = "<protocol>P</protocol>\n";
const std::string kHead =
    "<?xml version=\"1.0\"?>\r\n"
    "<?xml: stylesheet type=\"text/xsl\" href=\"download.xsl\" ?>\r\n"
    "<download>\r\n<protocol>P</protocol>\r\n";

// An output folder "out" that holds an old document, on disk or in memory.
class DocumentOnBoth : public OnBothFileSystems {
 protected:
  void SetUp() override { put_old(); }
  void put_old() { folder().add_file(std::string("out/") + kName, "old"); }
  platform::Path out() { return folder().path("out"); }
  std::optional<std::string> document() { return folder().file_bytes(std::string("out/") + kName); }
  // No temporary file may stay behind.
  std::vector<std::string> names() { return folder().names("out"); }
};
INSTANTIATE_TEST_SUITE_P(Both, DocumentOnBoth, kBothFileSystems, file_system_name);

// A document "old" in memory.
struct MemoryOut {
  // The body runs after the members below are initialised, so files and path are ready here
  // although they are declared later.
  MemoryOut() { files.add_file(path, "old"); }
  platform::MemoryFileSystem files;
  const platform::Path folder = memory_path("out");
  const platform::Path path = memory_path(std::string("out/") + kName);
};

TEST_P(DocumentOnBoth, TheFinishStepDecidesWhetherTheOldDocumentIsReplaced) {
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
  for (const Case& c : cases) {
    // The kDone case leaves the new document in place, so "old" has to be put back before the next
    // case can show that kBroken keeps it.
    put_old();
    platform::RecordingConsole console;
    auto doc = open_download_document(console, folder().files(), out(), kName, kProtocol);
    ASSERT_NE(doc, nullptr);
    doc->markup().text("<batch>\n</batch>\n");
    std::string seen;
    auto step = [&](platform::DocumentFile& closed_file) {
      // The step sees the closed document whole, through the file.
      auto file = closed_file.reopen();
      // The buffer must have the document's full size before read_at fills it. As seen is compared
      // with whole, this also proves that "</download>" is written before the step runs.
      seen.resize(closed_file.size().value());
      EXPECT_TRUE(file.ok() && file.value()->read_at(0, seen.data(), seen.size()) &&
                  file.value()->close());
      return c.step;
    };
    close_download_document(console, *doc, step);
    EXPECT_EQ(seen, whole);
    EXPECT_EQ(console.text(), c.console);
    EXPECT_EQ(document(), c.replaced ? whole : "old");
    EXPECT_EQ(names(), std::vector<std::string>{kName});
  }
}

TEST_P(DocumentOnBoth, ADocumentDroppedUnfinishedLeavesTheOldOne) {
  // The inner scope destroys the document without closing it, so the checks below see what its
  // destructor leaves.
  platform::RecordingConsole console;
  {
    auto doc = open_download_document(console, folder().files(), out(), kName, kProtocol);
    ASSERT_NE(doc, nullptr);
    doc->markup().text("<batch>\n");
  }
  EXPECT_EQ(document(), "old");
  EXPECT_EQ(names(), std::vector<std::string>{kName});
  EXPECT_EQ(console.text(), "");
}

TEST(DownloadDocument, AWriteThatFailsLeavesTheOldOne) {
  MemoryOut out;
  // Set before opening, yet opening still has to return a document: the failure is reported at
  // closing, with one message and without running the step.
  out.files.fail_writes(out.path, 40);
  platform::RecordingConsole console;
  auto doc = open_download_document(console, out.files, out.folder, kName, kProtocol);
  ASSERT_NE(doc, nullptr);
  bool stepped = false;
  close_download_document(console, *doc, [&](platform::DocumentFile&) {
    stepped = true;
    return FinishStep::kDone;
  });
  EXPECT_FALSE(stepped) << "a broken file gets no finishing step";
  EXPECT_EQ(console.text(), "cannot write output file download.test.xml\n");
  EXPECT_EQ(out.files.file_bytes(out.path), "old");
}

TEST(DownloadDocument, WithoutAUsableFolderTheDocumentCannotBeOpened) {
  MemoryOut out;
  // A file where the folder should be.
  out.files.add_file(memory_path("file"), "");
  // No folder at all, a path that is a file, and a path below a file. Each must give null and the
  // same message.
  const std::vector<std::optional<platform::Path>> folders = {
      std::nullopt, memory_path("file"), memory_path("file/below")};
  for (const auto& folder : folders) {
    platform::RecordingConsole console;
    EXPECT_EQ(open_download_document(console, out.files, folder, kName, kProtocol), nullptr);
    EXPECT_EQ(console.text(), "cannot open output file download.test.xml\n");
  }
  EXPECT_EQ(out.files.file_bytes(out.path), "old");
}

// A document in memory whose writes take a while, as a disk's may.
struct SlowDocument : platform::ForwardingDocument {
  using ForwardingDocument::ForwardingDocument;
  bool append(std::string_view bytes) override {
    // The delay lets rendering get ahead of the writes, so closing has to wait for those still
    // outstanding.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ForwardingDocument::append(bytes);
  }
};

// Written behind, the document holds every byte once finished, in order.
TEST(DownloadDocument, ADocumentWrittenBehindIsWholeOnceFinished) {
  platform::MemoryFileSystem files;
  files.wrap_documents([](std::unique_ptr<platform::DocumentFile> file) {
    return std::make_unique<SlowDocument>(std::move(file));
  });
  const platform::Path folder = memory_path("out");
  files.add_folder(folder);
  WorkPool pool(2, std::size_t{256} << 10);
  MemoryBudget budget(std::size_t{64} << 20);
  platform::RecordingConsole console;
  auto doc = open_download_document(console, files, folder, kName, kProtocol);
  ASSERT_TRUE(doc);
  // The pool and the budget are declared before doc, so they are destroyed after it and outlive
  // any write it still has under way.
  doc->write_behind(pool, budget);
  std::string expected = kHead;
  for (int i = 0; i < 6; ++i) {
    Markup rendered;
    const std::string line = "<batch>" + std::to_string(i) + "</batch>";
    // The line has 16 characters, so each round renders at least 960,000 bytes and the six rounds
    // over 5.7 million, well within the budget of 67,108,864.
    for (int j = 0; j < 60000; ++j) rendered.line(line);
    // Copied before the hand-over, so the expected text does not depend on what stored_from leaves
    // in rendered.
    expected += rendered.held();
    doc->markup().stored_from(rendered);
  }
  expected += "</download>\r\n";
  EXPECT_EQ(close_download_document(console, *doc, [](platform::DocumentFile&) {
              return FinishStep::kDone;
            }),
            DocumentEnd::kReplaced);
  EXPECT_EQ(files.file_bytes(memory_path(std::string("out/") + kName)), expected);
}

}  // namespace
}  // namespace g2x
