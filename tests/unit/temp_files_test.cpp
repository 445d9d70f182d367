#include "platform/temp_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

// The child of the stop test: one thread holds the slots' lock for half a
// second while another opens a document, and only the holder may take
// SIGINT. A handler run under the lock would wait for the creation, which
// waits for the lock. Writes a byte to `ready` once both are under way.
[[noreturn]] void hold_slots_while_creating(const Path& document, int ready) {
  start_process();
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  std::atomic<bool> locked{false};
  std::thread holder([&] {
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    {
      SlotsLock lock;
      locked = true;
      std::this_thread::sleep_for(500ms);
    }
    for (;;) pause();
  });
  while (!locked) std::this_thread::sleep_for(1ms);
  std::thread creator([&] {
    OutputFile out;
    open_output(document, &out);
    for (;;) pause();
  });
  std::this_thread::sleep_for(100ms);  // the creator reaches the lock
  if (write(ready, "x", 1) != 1) _exit(2);
  for (;;) pause();
}

// Ctrl-C ends the run even when it comes while a thread holds the
// temporary-file slots and another creates its temporary file; none stays.
TEST(TempFiles, StopSignalEndsRunWhileSlotsAreLocked) {
  g2x::TempFolder folder("stop");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    hold_slots_while_creating((folder.path() / "download.4172.xml").string(), ready[1]);
  }
  close(ready[1]);
  char byte = 0;
  const bool started = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (started) kill(child, SIGINT);
  int status = 0;
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = waitpid(child, &status, WNOHANG) == child;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  if (!gone) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(started);
  EXPECT_TRUE(gone) << "still running a second after SIGINT";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}
#endif

}  // namespace
}  // namespace platform::temp_files
