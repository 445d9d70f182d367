// Jobs whose output is written in the order of their numbers, each
// rendered ahead of its turn on the pool or in its turn by the thread that
// writes them: the one way the run works side by side. Its jobs are the
// pieces of a large set, the ranges of a batch's sets (pieces_in_order),
// the small batches after the one in turn (converter_run) and the closing
// steps of the converters that end together (converter_lanes, through
// for_each_piece).
#ifndef GAUGE2XML_WRITERS_JOBS_IN_ORDER_H_
#define GAUGE2XML_WRITERS_JOBS_IN_ORDER_H_

#include <cstddef>
#include <functional>
#include <memory>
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
/// Thread rules: every member is the owner's; the workers only run what was
/// queued. The jobs' list and their states are guarded by the mutex of the
/// state the owner shares with the queued jobs; a job's buffer, console
/// text and render function are its taker's while it renders and the
/// owner's before and after. Lifetime: the queued jobs share that state, so
/// one that runs once the jobs are closed finds itself closed and touches
/// nothing else. They are closed by close() or, at the latest, when the
/// owner lets go of them, which is before whatever the render functions
/// refer to goes. What a job holds (its render function with what it
/// captured, its buffer, its console text, its share of the budget) goes
/// once it is written out or the jobs are closed.
class JobsInOrder {
 public:
  /// Throws std::bad_alloc where it cannot be made.
  JobsInOrder(WorkPool& pool, JobBounds bounds);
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
  bool failed_ahead() const;

  /// From here on no job is rendered: pending ones are dropped, and those
  /// being rendered are waited for. Lets go of what every job holds.
  void close() noexcept;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::vector<Markup> spare_;  // buffers of jobs written out
};

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_JOBS_IN_ORDER_H_
