// Jobs that whoever comes first runs: a worker of the pool, or the thread
// that needs a job's result and finds it pending. The state machine of the
// pieces of a large set and the ranges of a batch's sets (pieces_in_order),
// and of the batches rendered ahead of their turn.
#ifndef GAUGE2XML_WRITERS_JOB_SLOTS_H_
#define GAUGE2XML_WRITERS_JOB_SLOTS_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace g2x {

/// The states of `count` jobs, numbered from 0. A job is taken once: by a
/// worker, or by the thread that owns the slots. A taken job ends done or
/// failed (it is then run again by the owner, in its turn), except one the
/// owner runs straight into its output, which stays taken. What a job
/// writes before it ends is the owner's to read once wait() says it ended:
/// the slots' lock orders the two.
///
/// Safe from any thread. Whoever queues jobs that refer to the slots keeps
/// them alive (shared ownership) for as long as a queued job may run; a job
/// that finds its slot taken or closed touches nothing else.
class JobSlots {
 public:
  explicit JobSlots(std::size_t count) : slots_(count) {}
  JobSlots(const JobSlots&) = delete;
  JobSlots& operator=(const JobSlots&) = delete;

  /// Takes job `i` where it is pending; false once someone else has it or
  /// the slots are closed. `by_worker`: close() waits for it to end.
  bool take(std::size_t i, bool by_worker);
  /// Ends taken job `i`: done, or failed. Wakes whoever waits.
  void finish(std::size_t i, bool done);
  /// Waits until job `i` ended; whether it is done. Not for a job the
  /// calling thread holds.
  bool wait(std::size_t i);
  /// Whether job `i` ended.
  bool ended(std::size_t i);
  /// Whether job `i` is taken and has not ended.
  bool running(std::size_t i);
  /// From here on no job is taken: each pending one fails. Waits for the
  /// jobs workers hold to end. Never throws.
  void close() noexcept;

 private:
  enum class State { kPending, kTaken, kDone, kFailed };
  struct Slot {
    State state = State::kPending;
    bool by_worker = false;
  };

  std::mutex mutex_;
  std::condition_variable changed_;  // a job ended
  std::vector<Slot> slots_;          // guarded by mutex_
};

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_JOB_SLOTS_H_
