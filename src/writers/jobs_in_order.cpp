#include "writers/jobs_in_order.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "writers/held_console.h"

namespace g2x {

// What the owner shares with the jobs it queued.
struct JobsInOrder::State {
  enum class Phase { kPending, kTaken, kDone, kFailed };
  struct Job {
    std::size_t number = 0;
    Phase phase = Phase::kPending;  // guarded by mutex
    RenderJobAhead render;
    Markup out;
    std::string printed;     // its console text
    MemoryReservation held;  // for what a rendering that stood holds
  };

  State(WorkPool& work_pool, JobBounds job_bounds) : pool(work_pool), bounds(job_bounds) {}

  // A worker's job: job `number`, unless it was taken or dropped.
  void run(std::size_t number) noexcept;
  // Takes job `number` where it is pending; null otherwise. Holds mutex.
  Job* take_locked(std::size_t number);
  // Renders taken `job` into memory and tells whoever waits.
  void render_held(Job& job) noexcept;
  // Renders pending jobs after `number` while job `number` is being rendered.
  void help_while_rendering(std::size_t number);
  // Drops the front job, which nothing renders, and gives back its buffer.
  // Holds mutex.
  Markup drop_front_locked() noexcept;

  WorkPool& pool;
  const JobBounds bounds;
  std::mutex mutex;
  std::condition_variable ended;  // a job ended
  bool closed = false;            // guarded by mutex
  // In number order; guarded by mutex. A deque keeps a job where it is
  // while jobs are added behind it and dropped before it.
  std::deque<Job> jobs;
  std::atomic<bool> failed_ahead{false};
};

JobsInOrder::JobsInOrder(WorkPool& pool, JobBounds bounds)
    : state_(std::make_shared<State>(pool, bounds)) {}

bool JobsInOrder::queue(std::size_t number, RenderJobAhead render) noexcept {
  State& state = *state_;
  try {
    // Fresh memory for every job would be paid again in page faults.
    Markup buffer;
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
    buffer.hold_at_most(state.bounds.bytes);
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (state.closed) return false;
      State::Job& job = state.jobs.emplace_back();
      job.number = number;
      job.render = std::move(render);
      job.out = std::move(buffer);
    }
    std::function<void()> run = [shared = state_, number] { shared->run(number); };
    if (state.pool.submit(std::move(run))) return true;
  } catch (const std::bad_alloc&) {
    // Not queued, and rendered in its turn: whatever failed fails there as
    // one pass.
  }
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.jobs.empty() && state.jobs.back().number == number &&
      state.jobs.back().phase == State::Phase::kPending) {
    state.jobs.pop_back();
  }
  return false;
}

JobsInOrder::State::Job* JobsInOrder::State::take_locked(std::size_t number) {
  if (closed) return nullptr;
  for (Job& job : jobs) {
    if (job.number != number) continue;
    if (job.phase != Phase::kPending) return nullptr;
    job.phase = Phase::kTaken;
    return &job;
  }
  return nullptr;
}

void JobsInOrder::State::run(std::size_t number) noexcept {
  Job* job;
  {
    std::lock_guard<std::mutex> lock(mutex);
    job = take_locked(number);
  }
  if (job != nullptr) render_held(*job);
}

void JobsInOrder::State::render_held(Job& job) noexcept {
  // The buffer is the renderer's own while it renders: beside the buffers
  // of the jobs next to it, its bookkeeping would share their cache lines.
  Markup out = std::move(job.out);
  HeldConsole console(bounds.console);
  bool done = true;
  try {
    job.render(out, console);
    const std::size_t bytes = out.held_size() + console.text.size();
    if (bounds.budget != nullptr && bounds.past_budget) {
      job.held = bounds.budget->hold(bytes);
    } else if (bounds.budget != nullptr) {
      std::optional<MemoryReservation> held = bounds.budget->try_hold(bytes);
      if (held) {
        job.held = std::move(*held);
      } else {
        done = false;  // not worth the memory the run's loads may want
      }
    }
  } catch (...) {
    done = false;  // rendered again in turn
  }
  if (done) {
    job.printed = std::move(console.text);
  } else {
    out.release();
    failed_ahead.store(true, std::memory_order_relaxed);
  }
  job.out = std::move(out);
  job.render = nullptr;  // lets go of what it captured: a batch's load
  std::lock_guard<std::mutex> lock(mutex);
  job.phase = done ? Phase::kDone : Phase::kFailed;
  ended.notify_all();
}

void JobsInOrder::State::help_while_rendering(std::size_t number) {
  for (std::size_t at = 1;; ++at) {
    Job* next = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (jobs.empty() || jobs.front().number != number ||
          jobs.front().phase != Phase::kTaken || at >= jobs.size()) {
        return;
      }
      next = take_locked(jobs[at].number);
    }
    if (next != nullptr) render_held(*next);
  }
}

Markup JobsInOrder::State::drop_front_locked() noexcept {
  Markup buffer = std::move(jobs.front().out);
  jobs.pop_front();
  buffer.clear();
  return buffer;
}

bool JobsInOrder::write_out(std::size_t number, Markup& doc, platform::Console& console,
                            bool helps) {
  State& state = *state_;
  // Keeps a written job's buffer for a later one, where there is room.
  auto keep = [this](Markup buffer) noexcept {
    try {
      spare_.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
      // Goes with the job.
    }
  };
  std::unique_lock<std::mutex> lock(state.mutex);
  // A job before it left unwritten is no one's any more.
  while (!state.jobs.empty() && state.jobs.front().number < number) {
    state.ended.wait(lock, [&] { return state.jobs.front().phase != State::Phase::kTaken; });
    keep(state.drop_front_locked());
  }
  if (state.jobs.empty() || state.jobs.front().number != number) return false;
  State::Job& job = state.jobs.front();
  if (job.phase == State::Phase::kPending) {
    keep(state.drop_front_locked());  // the owner's, in turn
    return false;
  }
  if (job.phase == State::Phase::kTaken && helps) {
    lock.unlock();
    state.help_while_rendering(number);
    lock.lock();
  }
  state.ended.wait(lock, [&] { return job.phase != State::Phase::kTaken; });
  if (job.phase == State::Phase::kFailed) {
    keep(state.drop_front_locked());
    return false;
  }
  lock.unlock();
  // Whatever the writes do, the job is written out and goes.
  struct DropFront {
    ~DropFront() {
      std::lock_guard<std::mutex> relock(state.mutex);
      buffer = state.drop_front_locked();
    }
    State& state;
    Markup& buffer;
  };
  Markup buffer;
  {
    const DropFront dropping{state, buffer};
    if (!job.printed.empty()) console.write(job.printed);
    doc.stored_from(job.out);
  }
  keep(std::move(buffer));
  return true;
}

bool JobsInOrder::rendering(std::size_t number) {
  State& state = *state_;
  std::lock_guard<std::mutex> lock(state.mutex);
  return std::any_of(state.jobs.begin(), state.jobs.end(), [&](const State::Job& job) {
    return job.number == number && job.phase == State::Phase::kTaken;
  });
}

bool JobsInOrder::failed_ahead() const {
  return state_->failed_ahead.load(std::memory_order_relaxed);
}

void JobsInOrder::close() noexcept {
  State& state = *state_;
  std::unique_lock<std::mutex> lock(state.mutex);
  state.closed = true;
  state.ended.wait(lock, [&] {
    return std::none_of(state.jobs.begin(), state.jobs.end(), [](const State::Job& job) {
      return job.phase == State::Phase::kTaken;
    });
  });
  // What each job holds goes outside the lock, one job at a time: nothing
  // here may need memory.
  while (!state.jobs.empty()) {
    {
      const State::Job dropped = std::move(state.jobs.front());
      state.jobs.pop_front();
      lock.unlock();
    }
    lock.lock();
  }
  lock.unlock();
  std::vector<Markup>().swap(spare_);
}

}  // namespace g2x
