#include "writers/jobs_in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "writers/held_console.h"
#include "writers/markup.h"
#include "writers/memory_budget.h"
#include "writers/work_pool.h"

namespace g2x {
namespace {

constexpr std::size_t kThreadStack = std::size_t{256} << 10;

// A job that throws, would hold more than its bounds or than the budget
// can hold is left to its turn. Either way what it captured goes once it
// ran; what a job that stood holds is counted until it is written out.
TEST(JobsInOrder, AJobThatCannotStandIsLeftToItsTurnAndHoldsNothingAfter) {
  struct Case {
    const char* what;
    bool throws = false;
    std::size_t doc_padding = 0;
    std::size_t console_padding = 0;
    std::size_t budget = 1 << 20;
    bool stood;
  };
  const JobBounds bounds{.bytes = 64 << 10, .console = 4 << 10};
  const Case cases[] = {
      {.what = "small", .stood = true},
      {.what = "throws", .throws = true, .stood = false},
      {.what = "bytes within", .doc_padding = bounds.bytes / 4, .stood = true},
      {.what = "bytes past", .doc_padding = 4 * bounds.bytes, .stood = false},
      {.what = "console past", .console_padding = bounds.console, .stood = false},
      {.what = "past the budget", .budget = 10, .stood = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkPool pool(1, kThreadStack);
    MemoryBudget budget(c.budget);
    JobBounds counted = bounds;
    counted.budget = &budget;
    JobsInOrder jobs(pool, counted);
    auto captured = std::make_shared<int>(0);
    std::promise<void> started;
    ASSERT_TRUE(jobs.queue(3, [&, captured](Markup& out, platform::Console& console) {
      started.set_value();
      if (c.throws) throw std::runtime_error("render failed");
      console.write("set\n" + std::string(c.console_padding, ' '));
      out.text("<batch/>" + std::string(c.doc_padding, ' '));
    }));
    started.get_future().wait();
    while (jobs.rendering(3)) std::this_thread::yield();
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_EQ(budget.try_hold(c.budget).has_value(), !c.stood);
    Markup doc;
    HeldConsole console(std::size_t{1} << 30);
    EXPECT_EQ(jobs.write_out(3, doc, console, false), c.stood);
    EXPECT_EQ(doc.held().size(), c.stood ? 8 + c.doc_padding : 0);
    EXPECT_EQ(console.text, c.stood ? "set\n" + std::string(c.console_padding, ' ') : "");
    EXPECT_TRUE(budget.try_hold(c.budget).has_value());
    EXPECT_EQ(jobs.failed_ahead(), !c.stood);
  }
}

// A job still pending in its turn is the owner's, and one pending when the
// jobs close is dropped with what it captured: a worker that comes to
// either later renders nothing.
TEST(JobsInOrder, AJobTakenInItsTurnOrClosedIsNotRenderedAhead) {
  WorkPool pool(1, kThreadStack);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  ASSERT_TRUE(pool.submit([open] { open.wait(); }));
  JobsInOrder jobs(pool, {});
  std::atomic<int> renders{0};
  auto captured = std::make_shared<int>(0);
  for (std::size_t number : {0, 1}) {
    ASSERT_TRUE(jobs.queue(number, [&renders, captured](Markup&, platform::Console&) {
      ++renders;
    }));
  }
  Markup doc;
  SilentConsole silent;
  EXPECT_FALSE(jobs.write_out(0, doc, silent, true));
  jobs.close();
  EXPECT_EQ(captured.use_count(), 1);
  EXPECT_FALSE(jobs.queue(2, [&renders](Markup&, platform::Console&) { ++renders; }));
  gate.set_value();
  std::promise<void> drained;
  ASSERT_TRUE(pool.submit([&drained] { drained.set_value(); }));
  drained.get_future().wait();
  EXPECT_EQ(renders, 0);
}

}  // namespace
}  // namespace g2x
