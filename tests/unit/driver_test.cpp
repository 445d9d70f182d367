#include "driver/driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/file_system.h"
#include "writers/families.h"
#include "test_support.h"

namespace g2x {
namespace {

const platform::Path kOut = platform::path_from_ascii("appdata");

// A refused open, injected into every run of a case: of one path, or of
// every open beyond a number open at once.
struct Refusal {
  const char* path;  // below the root, or a document name
  bool document;
  int error;
  std::optional<std::size_t> open_at_once = std::nullopt;
};

struct Result {
  std::string console;
  std::vector<std::string> documents;
};

// The mixed root many times over (so that converters side by side overlap),
// converted on `threads` threads with the opens `refused` (if any) failing.
Result convert(std::size_t threads, const std::optional<Refusal>& refused) {
  platform::MemoryFileSystem files;
  for (int copy = 0; copy < 40; ++copy) {
    std::string prefix;
    if (copy > 0) prefix.append("B").append(std::to_string(copy)).append("_");
    for (const auto& [path, bytes] : kMixedRoot) {
      std::string below = prefix;
      below.append(path);
      files.add_file(in_root(below), bytes);
    }
  }
  if (refused && refused->open_at_once) files.limit_open_files(*refused->open_at_once);
  if (refused && refused->path != nullptr) {
    platform::Path path = refused->document
                              ? kOut + platform::kPathSeparator +
                                    platform::path_from_ascii(refused->path)
                              : in_root(refused->path);
    files.fail_opens(path, refused->error);
  }
  Result result;
  platform::RecordingConsole console;
  run_converters(console, files, in_root(""), kOut, threads);
  result.console = console.text();
  for (const Family& family : families()) {
    result.documents.push_back(
        files.file_bytes(kOut + platform::kPathSeparator + platform::path_from_ascii(family.file_name))
            .value_or("(none)"));
  }
  return result;
}

// Side by side, a converter that runs short of descriptors or memory runs
// again alone, as do those after it: the console and the documents are
// those of the run on one thread under the same refusals.
TEST(RunConverters, SideBySideGivesWhatOneThreadGivesUnderTheSameRefusals) {
  const std::optional<Refusal> cases[] = {
      std::nullopt,
      Refusal{"", false, EMFILE},                    // the root's listing
      Refusal{"B2/header.txt", false, EMFILE},       // a batch every converter loads
      Refusal{"B7_B3/statistics.txt", false, ENFILE},
      Refusal{"B4/readings.txt", false, ENOMEM},
      Refusal{"download.env.xml", true, EMFILE},     // one converter's document
      Refusal{"download.4172.xml", true, ENOMEM},
      Refusal{"B2/header.txt", false, EACCES},       // no shortage: reported side by side
      // Alone a converter needs two open at once, side by side more.
      Refusal{nullptr, false, 0, 2},
      Refusal{nullptr, false, 0, 3},
      Refusal{nullptr, false, 0, 5},
      // Alone a converter cannot open its document beside the root's listing.
      Refusal{nullptr, false, 0, 1},
  };
  for (const auto& refused : cases) {
    const std::string name = !refused                    ? "nothing refused"
                             : refused->path == nullptr ? "a limit of open files"
                                                        : refused->path;
    const Result one = convert(1, refused);
    const Result four = convert(4, refused);
    EXPECT_EQ(four.console, one.console) << name;
    EXPECT_EQ(four.documents, one.documents) << name;
    if (refused && refused->open_at_once >= 2u) {
      EXPECT_EQ(one.console, convert(1, std::nullopt).console) << "alone, two are enough";
    }
  }
}

}  // namespace
}  // namespace g2x
