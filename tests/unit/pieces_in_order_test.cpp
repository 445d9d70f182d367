#include "writers/pieces_in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "writers/markup.h"
#include "writers/memory_budget.h"
#include "writers/work_pool.h"
#include "watchdog.h"

namespace g2x {
namespace {

constexpr std::size_t kThreadStack = std::size_t{256} << 10;

std::string piece_text(std::size_t i) {
  std::string text = "piece ";
  text += std::to_string(i);
  // The ";" closes the number, so that "piece 1;" cannot pass for the start of "piece 10;".
  text += ';';
  return text;
}

std::string all_pieces(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece_text(i);
  return text;
}

TEST(PiecesInOrder, EveryPieceIsWrittenOnceInOrderWhateverTheWorkers) {
  // Six workers leave the caller free: it renders nothing queued behind.
  for (std::size_t workers : {0, 1, 3, 6}) {
    for (std::size_t count : {1, 2, 7, 40}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, " << count << " pieces");
      WorkPool pool(workers, kThreadStack);
      std::atomic<int> renders{0};
      Markup doc;
      without_deadlock("pieces", [&] {
        render_pieces_in_order(doc, {.pool = &pool}, count, [&](std::size_t i, Markup& out) {
          ++renders;
          out.text(piece_text(i));
        });
      });
      EXPECT_EQ(doc.held(), all_pieces(count));
      EXPECT_EQ(renders, static_cast<int>(count));
    }
  }
}

TEST(PiecesInOrder, PiecesThatFinishBeforeEarlierOnesWaitTheirTurn) {
  // The caller's first piece ends only once the workers finished the next
  // three, so they are held and written after it.
  WorkPool pool(3, kThreadStack);
  std::mutex mutex;
  std::condition_variable changed;
  int later_done = 0;
  Markup doc;
  without_deadlock("pieces out of order", [&] {
    render_pieces_in_order(doc, {.pool = &pool}, 6, [&](std::size_t i, Markup& out) {
      std::unique_lock<std::mutex> lock(mutex);
      if (i == 0) {
        changed.wait(lock, [&] { return later_done == 3; });
      } else if (i <= 3) {
        ++later_done;
        changed.notify_all();
      }
      out.text(piece_text(i));
    });
  });
  EXPECT_EQ(doc.held(), all_pieces(6));
}

TEST(PiecesInOrder, APieceAWorkerCouldNotRenderIsRenderedAgainInTurn) {
  WorkPool pool(2, kThreadStack);
  std::atomic<int> refused{0};
  Markup doc;
  without_deadlock("a worker out of memory", [&] {
    const std::thread::id caller = std::this_thread::get_id();
    render_pieces_in_order(doc, {.pool = &pool}, 12, [&](std::size_t i, Markup& out) {
      if (std::this_thread::get_id() != caller) {
        out.text("partial");  // what a failed piece wrote is dropped
        ++refused;
        throw std::bad_alloc();
      }
      // The caller takes a moment, so that the workers take pieces.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      out.text(piece_text(i));
    });
  });
  EXPECT_EQ(doc.held(), all_pieces(12));
  EXPECT_GT(refused, 0);
  // Once one failed, no more are queued: only the four queued by then.
  EXPECT_LE(refused, 4);
}

// What pieces ahead of their turn hold is counted against the budget until
// they are written, whether or not it fits: the set in turn proceeds. Once
// every piece is written the budget is whole again.
TEST(PiecesInOrder, PiecesAheadAreCountedInTheBudgetUntilWritten) {
  for (std::size_t budget_bytes : {0, 40, 1 << 20}) {
    SCOPED_TRACE(testing::Message() << "a budget of " << budget_bytes);
    WorkPool pool(3, kThreadStack);
    MemoryBudget budget(budget_bytes);
    Markup doc;
    without_deadlock("pieces within a budget", [&] {
      render_pieces_in_order(doc, {.pool = &pool, .budget = &budget}, 40,
                             [&](std::size_t i, Markup& out) { out.text(piece_text(i)); });
    });
    EXPECT_EQ(doc.held(), all_pieces(40));
    EXPECT_TRUE(budget.try_hold(budget_bytes).has_value());
  }
}

// Jobs that print: the console gets each job's text in job order, whoever
// rendered it. Job 1 prints and writes past 64 bytes, and the caller's job
// 0 waits until a worker tried it: past a bound of 64 it is rendered again
// in turn, its partial text dropped; within a bound of 1 MiB it stands.
TEST(PiecesInOrder, WhatJobsPrintGoesOutInOrderAndAJobPastItsBoundIsRenderedInTurn) {
  struct Case {
    std::size_t workers;
    std::size_t most_bytes;
    int long_job_renders;
  };
  for (const Case& c : {Case{0, 64, 1}, Case{1, 64, 2}, Case{3, 64, 2}, Case{6, 64, 2},
                      Case{3, 1 << 20, 1}}) {
    SCOPED_TRACE(testing::Message() << c.workers << " workers, at most " << c.most_bytes);
    WorkPool pool(c.workers, kThreadStack);
    std::mutex mutex;
    std::condition_variable changed;
    int long_job_renders = 0;
    Markup doc;
    platform::RecordingConsole console;
    const std::string long_text(100, 'x');
    std::string expected_console;
    std::string expected_doc;
    for (std::size_t i = 0; i < 20; ++i) {
      expected_console += "job " + std::to_string(i) + (i == 1 ? long_text : "") + ";";
      expected_doc += (i == 1 ? long_text : "") + piece_text(i);
    }
    without_deadlock("jobs that print", [&] {
      render_jobs_in_order(
          doc, console, {.pool = &pool}, 20,
          [&](std::size_t i, Markup& out, platform::Console& printed) {
            if (i == 0 && c.workers != 0) {
              std::unique_lock<std::mutex> lock(mutex);
              changed.wait(lock, [&] { return long_job_renders != 0; });
            }
            if (i == 1) {
              const std::lock_guard<std::mutex> lock(mutex);
              ++long_job_renders;
              changed.notify_all();
            }
            printed.write("job " + std::to_string(i));
            if (i == 1) {
              printed.write(long_text);
              out.text(long_text);
            }
            printed.write(";");
            out.text(piece_text(i));
          },
          c.most_bytes);
    });
    EXPECT_EQ(console.text(), expected_console);
    EXPECT_EQ(doc.held(), expected_doc);
    EXPECT_EQ(long_job_renders, c.long_job_renders);
  }
}

// A set's report printed in ranges side by side prints what one pass
// prints, on any number of workers and within a budget it cannot fit.
TEST(PiecesInOrder, AReportInRangesPrintsWhatOnePassPrints) {
  std::string readings = "set,idx,v\n";
  for (int line = 0; line < 20000; ++line) {
    readings += line % 7 == 0 ? "1,2,3\n" : line % 3 == 0 ? "1,2\n" : "1\n";
  }
  const ReadingsIndex index(readings,
                            {{"set", std::nullopt, 0, Carry::kEarlierLines},
                             {"idx", "idx", 3, Carry::kEarlierLines},
                             {"v", "v", 5, Carry::kEarlierLines}},
                            0);
  platform::RecordingConsole one_pass;
  index.report(one_pass, "conv");
  for (std::size_t workers : {0, 1, 3}) {
    for (std::uint32_t piece_lines : {256u, 1u << 20}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, pieces of " << piece_lines);
      WorkPool pool(workers, kThreadStack);
      MemoryBudget budget(0);
      const PieceWork work{.pool = &pool, .piece_lines = piece_lines, .budget = &budget};
      platform::RecordingConsole console;
      ReadingsIndex::Lookup lookup;
      without_deadlock("a report in ranges",
                       [&] { report_in_ranges(console, &work, index, "conv", lookup); });
      EXPECT_EQ(console.text(), one_pass.text());
    }
  }
}

TEST(PiecesInOrder, TheCallersFailureGoesOutOnlyOnceNoWorkerRendersAnyMore) {
  WorkPool pool(2, kThreadStack);
  std::atomic<int> rendering{0};
  std::atomic<bool> returned{false};
  std::atomic<bool> rendered_after_return{false};
  std::atomic<bool> in_render_at_return{false};
  Markup doc;
  without_deadlock("the caller failing", [&] {
    const std::thread::id caller = std::this_thread::get_id();
    try {
      render_pieces_in_order(doc, {.pool = &pool}, 30, [&](std::size_t i, Markup& out) {
        if (returned) rendered_after_return = true;
        ++rendering;
        if (std::this_thread::get_id() == caller && i >= 3) {
          --rendering;
          throw std::runtime_error("caller failed");
        }
        // Workers take a moment, so that some are busy when the caller fails.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        out.text(piece_text(i));
        --rendering;
      });
      ADD_FAILURE() << "the failure did not go out";
    } catch (const std::runtime_error&) {
    }
    in_render_at_return = rendering != 0;
    returned = true;
  });
  // Jobs still queued run, if at all, before the pool goes; none may render.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(in_render_at_return);
  EXPECT_FALSE(rendered_after_return);
}

}  // namespace
}  // namespace g2x
