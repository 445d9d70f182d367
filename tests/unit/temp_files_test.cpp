#include "platform/temp_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <csignal>
#include <cstdlib>

#include "test_support.h"

namespace platform::temp_files {
namespace {

Path P(std::string_view ascii) { return path_from_ascii(ascii); }

// Only the names this program makes may be taken for a stopped run's
// temporary file: anything else in the folder is the user's.
TEST(TempFiles, OwnerIsReadOnlyFromOurOwnNames) {
  struct Case {
    Path entry;
    unsigned long owner;
  };
  const std::vector<Case> cases = {
      {P("download.4172.xml.1234.tmp"), 1234},
      {name_for(P("download.4172.xml"), 99, P("download.4172.xml")), 99},
      {name_for(P("/d/download.4172.xml"), 99, P("/d/download.env.xml")).substr(3), 99},
      {P("download.4172.xml.1234.download.env.xml.tmp"), 1234},
      {P("download.4172.xml..download.env.xml.tmp"), 0},
      {P("download.4172.xml"), 0},
      {P("download.4172.xml..tmp"), 0},
      {P("download.4172.xml.12a4.tmp"), 0},
      {P("download.4172.xml.1234.tmp.old"), 0},
      {P("download.env.xml.1234.tmp"), 0},
      {P("xdownload.4172.xml.1234.tmp"), 0},
      {P("download.4172.xml.12345678901.tmp"), 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(owner_of(cases[i].entry, P("download.4172.xml")), cases[i].owner) << i;
  }
}

// Two documents that lead to one file must not share a temporary file.
TEST(TempFiles, NamesDifferForDocumentsLeadingToOneFile) {
  const Path own = name_for(P("/d/target.xml"), 7, P("/d/target.xml"));
  const Path first = name_for(P("/d/target.xml"), 7, P("/d/download.4172.xml"));
  const Path second = name_for(P("/d/target.xml"), 7, P("/d/download.env.xml"));
  EXPECT_TRUE(own == P("/d/target.xml.7.tmp"));
  EXPECT_NE(first, second);
  EXPECT_NE(first, own);
}

TEST(TempFiles, TrackedFilesAreRemovedUntilUntracked) {
  static std::vector<Path> removed;
  removed.clear();
  auto record = [](const PathChar* path) {
    removed.emplace_back(path);
    return 0;
  };
  ASSERT_TRUE(track(P("/a/one.tmp")));
  ASSERT_TRUE(track(P("/a/two.tmp")));
  untrack(P("/a/one.tmp"));
  EXPECT_FALSE(is_tracked(P("/a/one.tmp")));
  EXPECT_TRUE(is_tracked(P("/a/two.tmp")));
  remove_all(record);
  EXPECT_TRUE(removed == std::vector<Path>{P("/a/two.tmp")});
  untrack(P("/a/two.tmp"));
  removed.clear();
  remove_all(record);
  EXPECT_TRUE(removed.empty());
}

#ifndef _WIN32
using namespace std::chrono_literals;

// In a child process: one thread holds the temporary-file slots while
// another creates its temporary file, and SIGINT comes to the holder, the
// worst thread to take it. A handler run under the lock would wait for the
// creation, which waits for the lock; a watchdog then ends the child with
// status 3 instead.
[[noreturn]] void stop_while_slots_are_locked(const Path& folder) {
  start_process();
  std::thread([] {
    std::this_thread::sleep_for(1s);
    std::_Exit(3);
  }).detach();
  std::atomic<bool> locked{false};
  std::thread holder([&] {
    SlotsLock lock;
    locked = true;
    std::this_thread::sleep_for(100ms);  // the creator reaches the lock
    std::raise(SIGINT);
    std::this_thread::sleep_for(200ms);
  });
  while (!locked) std::this_thread::sleep_for(1ms);
  std::thread creator([&] { disk().open_document(folder, "download.4172.xml"); });
  holder.join();
  creator.join();
  std::this_thread::sleep_for(2s);
  std::_Exit(4);
}

// Ctrl-C ends the run even when it comes while a thread holds the
// temporary-file slots and another creates its temporary file; none stays.
TEST(TempFiles, StopSignalEndsRunWhileSlotsAreLocked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g2x::TempFolder folder("stop");
  EXPECT_EXIT(stop_while_slots_are_locked(folder.path().string()),
              ::testing::KilledBySignal(SIGINT), "");
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}
#endif

}  // namespace
}  // namespace platform::temp_files
