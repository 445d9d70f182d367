/*
 * Checks that output queued through a WriteBehind reaches the file exactly as direct writing
 * would, and that failures, exceptions and early destruction end cleanly. An in-memory file
 * records the bytes and injects faults by write number. The tests feed a Markup document or raw
 * strings into the writer, then look at the file's text or write count. Flushing the document
 * comes before draining the writer, as the drain can only cover what has been handed over.
 */
#include "writers/write_behind.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "writers/markup.h"
#include "writers/memory_budget.h"
#include "writers/work_pool.h"

namespace g2x {
namespace {

constexpr std::size_t kStack = std::size_t{256} << 10;

// A file in memory whose `fail_at`th write fails and whose `throw_at`th
// throws (counting from 1; 0: none). Writes from any thread, one at a time.
struct MemoryFile : platform::WritableFile {
  struct Thrown {};

  bool append(std::string_view bytes) override {
    const std::lock_guard<std::mutex> lock(mutex);
    // Counted before the fault checks, so a failed or throwing write raises the count but adds no
    // text.
    ++writes;
    if (writes == throw_at) throw Thrown{};
    if (writes == fail_at) return false;
    std::this_thread::sleep_for(delay);
    text.append(bytes);
    return true;
  }

  std::mutex mutex;
  std::string text;
  int writes = 0;
  int fail_at = 0;
  int throw_at = 0;
  std::chrono::microseconds delay{0};
};

// Writes a document through `doc`: lines, values, and rendered blocks of
// several sizes, some handed over whole.
void write_document(Markup& doc) {
  for (int i = 0; i < 3000; ++i) {
    doc.text("<reading>\n");
    doc.element("value", "a&b" + std::to_string(i));
    doc.number(i);
    // Six blocks, growing from 4000 repeats at i = 0 to 54000 at i = 2500; the 23-character tag
    // text alone spans 92,000 to 1,242,000 bytes.
    if (i % 500 == 0) {
      Markup rendered;
      for (int j = 0; j < 4000 + i * 20; ++j) rendered.line("<batch>rendered</batch>");
      doc.stored_from(rendered);
      // Reusing the buffer straight after the handover would corrupt the output if the document
      // still relied on its old contents.
      rendered.clear();
      rendered.text("<small>\n");
      doc.stored_from(rendered);
    }
  }
}

// Asks for the entire limit in one go, so a single byte still held elsewhere makes it fail.
bool budget_all_back(MemoryBudget& budget, std::size_t limit) {
  return budget.try_hold(limit).has_value();
}

TEST(WriteBehind, GivesTheBytesOfWritingStraightThroughOnAnyBudgetAndWorkers) {
  MemoryFile straight;
  {
    Markup doc(&straight);
    write_document(doc);
    ASSERT_TRUE(doc.flush());
  }
  for (const std::size_t budget_bytes : {std::size_t{0}, std::size_t{3} << 20, std::size_t{64} << 20}) {
    for (const std::size_t workers : {0, 1, 3}) {
      SCOPED_TRACE(testing::Message() << budget_bytes << " bytes, " << workers << " workers");
      MemoryBudget budget(budget_bytes);
      WorkPool pool(workers, kStack);
      MemoryFile file;
      {
        WriteBehind behind(file, pool, budget);
        Markup doc;
        doc.write_behind(&behind);
        write_document(doc);
        EXPECT_TRUE(doc.flush());
        EXPECT_TRUE(behind.drain());
        EXPECT_EQ(file.text, straight.text);
      }
      EXPECT_TRUE(budget_all_back(budget, budget_bytes));
    }
  }
}

TEST(WriteBehind, WritesNothingAfterAFailedWriteAndSaysSoAtTheEnd) {
  MemoryBudget budget(std::size_t{64} << 20);
  WorkPool pool(2, kStack);
  MemoryFile file;
  file.fail_at = 2;
  WriteBehind behind(file, pool, budget);
  Markup doc;
  doc.write_behind(&behind);
  write_document(doc);
  doc.flush();
  EXPECT_FALSE(behind.drain());
  // One good write plus the failed one; any later attempt would make it 3.
  EXPECT_EQ(file.writes, 2);
  EXPECT_FALSE(behind.append("more"));
}

TEST(WriteBehind, WhatAWriteThrowsComesOutOfTheWriter) {
  MemoryBudget budget(std::size_t{64} << 20);
  WorkPool pool(2, kStack);
  MemoryFile file;
  file.throw_at = 2;
  WriteBehind behind(file, pool, budget);
  Markup doc;
  doc.write_behind(&behind);
  // All three calls sit inside because the worker's timing decides which of them rethrows.
  EXPECT_THROW(
      {
        write_document(doc);
        doc.flush();
        behind.drain();
      },
      MemoryFile::Thrown);
}

TEST(WriteBehind, GoingWhileAWorkerWritesDropsWhatIsQueued) {
  const std::size_t limit = std::size_t{64} << 20;
  MemoryBudget budget(limit);
  MemoryFile file;
  file.delay = std::chrono::milliseconds(20);
  {
    WorkPool pool(1, kStack);
    {
      WriteBehind behind(file, pool, budget);
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(behind.append(std::string(1000, 'x')));
    }
    // Checked while the pool is still alive, so the writer's own destruction must have returned
    // the bytes.
    EXPECT_TRUE(budget_all_back(budget, limit));
  }
  EXPECT_LT(file.writes, 3);
}

}  // namespace
}  // namespace g2x
