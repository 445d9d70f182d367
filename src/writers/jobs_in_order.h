// Jobs whose output is written in the order of their numbers, each
// rendered ahead of its turn on the pool or in its turn by the thread that
// writes them: the one way the run renders side by side. Its jobs are the
// pieces of a large set, the ranges of a batch's sets (pieces_in_order) and
// the small batches after the one in turn (converter_run).
#ifndef GAUGE2XML_WRITERS_JOBS_IN_ORDER_H_
#define GAUGE2XML_WRITERS_JOBS_IN_ORDER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "writers/markup.h"
#include "writers/memory_budget.h"
#include "writers/work_pool.h"

namespace g2x {

/// Renders a job into `out` and prints into `console`: given a buffer and
/// a held console ahead of its turn. Called on any thread, and for several
/// jobs at once: it reads only what nothing changes meanwhile, and what a
/// job takes of the jobs before it was worked out from their input before
/// it was queued, so its bytes are the same whenever it runs. It throws
/// where it cannot render (out of memory).
using RenderJobAhead = std::function<void(Markup& out, platform::Console& console)>;

/// What a job rendered ahead of its turn may hold. A rendering that would
/// hold more bytes or console text fails: the job is rendered again in its
/// turn. Where there is a `budget`, a rendering's bytes and text are
/// counted against it until written out; one the budget cannot hold fails
/// too, unless `past_budget` says it is counted anyway (a piece of the set
/// in turn, which proceeds whatever else the run holds).
struct JobBounds {
  std::size_t bytes = static_cast<std::size_t>(-1);
  std::size_t console = static_cast<std::size_t>(-1);
  MemoryBudget* budget = nullptr;  // outlives the jobs' close()
  bool past_budget = false;
};

/// Jobs queued under increasing numbers, each taken once: by a worker of
/// the pool, which renders it into memory, or by the owner, the one thread
/// that queues the jobs and writes them out. In a job's turn (every job
/// queued before it written out) the owner writes what it rendered, or
/// renders it itself where it was not rendered: still pending, failed, or
/// never queued.
///
/// Thread rules: queue(), write_out(), rendering() and close() are the
/// owner's; the workers only run what was queued. `mutex_` guards the
/// jobs' list and their states; a job's buffer, console text and render
/// function are its taker's while it renders and the owner's before and
/// after. Lifetime: made shared, and each queued job holds it, so a job
/// that runs after the owner let go finds itself closed and touches nothing
/// else. What a job holds (its render function with what it captured, its
/// buffer, its console text, its share of the budget) goes once it is
/// written out or the jobs are closed; close() before whatever the render
/// functions refer to goes.
class JobsInOrder : public std::enable_shared_from_this<JobsInOrder> {
 public:
  /// Throws std::bad_alloc where it cannot be made.
  static std::shared_ptr<JobsInOrder> make(WorkPool& pool, JobBounds bounds);

  JobsInOrder(WorkPool& pool, JobBounds bounds) : pool_(pool), bounds_(bounds) {}
  JobsInOrder(const JobsInOrder&) = delete;
  JobsInOrder& operator=(const JobsInOrder&) = delete;
  ~JobsInOrder() { close(); }

  /// Queues job `number`, higher than that of every job queued before, to
  /// be rendered by `render`. False where it was not (no memory, the pool
  /// refused, closed): it is the owner's to render in its turn.
  bool queue(std::size_t number, RenderJobAhead render) noexcept;

  /// In job `number`'s turn: writes what it rendered ahead into `doc` and
  /// its console text into `console`, and says so; false where the owner
  /// is to render it in turn, nothing rendering it any more. While a worker
  /// renders it, and where `helps`, the owner renders jobs queued behind it
  /// into memory meanwhile.
  bool write_out(std::size_t number, Markup& doc, platform::Console& console, bool helps);

  /// Whether a worker or the owner renders job `number` now.
  bool rendering(std::size_t number);

  /// Whether a job failed ahead of its turn: short of memory or past its
  /// bounds, as those after it likely would be.
  bool failed_ahead() const { return failed_ahead_.load(std::memory_order_relaxed); }

  /// From here on no job is rendered: pending ones are dropped, and those
  /// being rendered are waited for. Lets go of what every job holds.
  void close() noexcept;

 private:
  enum class State { kPending, kTaken, kDone, kFailed };
  struct Job {
    std::size_t number;
    State state = State::kPending;  // guarded by mutex_
    RenderJobAhead render;
    Markup out;
    std::string printed;     // its console text
    MemoryReservation held;  // for what a rendering that stood holds
  };

  // A worker's job: job `number`, unless it was taken or dropped.
  void run(std::size_t number) noexcept;
  // Takes job `number` where it is pending; null otherwise. Holds mutex_.
  Job* take_locked(std::size_t number);
  // Renders taken `job` into memory and tells whoever waits.
  void render_held(Job& job) noexcept;
  // Renders pending jobs after `number` while job `number` has not ended.
  void help_while_rendering(std::size_t number);
  // Drops the front job, which nothing renders, keeping its buffer.
  void drop_front() noexcept;

  WorkPool& pool_;
  const JobBounds bounds_;
  std::mutex mutex_;
  std::condition_variable ended_;  // a job ended
  bool closed_ = false;            // guarded by mutex_
  // In number order; guarded by mutex_. A deque keeps a job where it is
  // while jobs are added behind it and dropped before it.
  std::deque<Job> jobs_;
  std::vector<Markup> spare_;  // the owner's: buffers of jobs written out
  std::atomic<bool> failed_ahead_{false};
};

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_JOBS_IN_ORDER_H_
