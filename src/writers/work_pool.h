// Worker threads the converters of a run share, for the pieces of a large
// set rendered side by side.
#ifndef GAUGE2XML_WRITERS_WORK_POOL_H_
#define GAUGE2XML_WRITERS_WORK_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace g2x {

/// A fixed set of worker threads running queued jobs in the order given.
/// A job holds what it uses (nothing of its submitter's stack) and must
/// neither throw nor wait for anything: whoever needs a job's work done
/// must be able to do it itself when the job has not run, so nothing ever
/// waits for a worker to be free. Safe from any thread. Jobs still queued
/// when the pool goes are dropped unrun.
class WorkPool {
 public:
  /// Starts up to `workers` threads with stacks of `stack_bytes`; a thread
  /// that cannot start leaves fewer.
  WorkPool(std::size_t workers, std::size_t stack_bytes);
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;
  ~WorkPool();

  std::size_t workers() const { return threads_.size(); }

  /// Whether the workers are many enough to leave the thread that hands
  /// them jobs free for writing out what they render: it then renders
  /// none of the jobs queued behind the one it waits for, and documents
  /// are written behind it. With fewer, a worker lost to writing, or a
  /// caller that only waits, costs more than it spares.
  bool leaves_caller_free() const { return workers() >= kManyWorkers; }

  /// Queues `job`; false when it was not queued (no worker, no memory).
  bool submit(std::function<void()> job) noexcept;

 private:
  static constexpr std::size_t kManyWorkers = 6;

  void work();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<platform::Thread>> threads_;
};

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_WORK_POOL_H_
