#include "writers/jobs_in_order.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "writers/held_console.h"

namespace g2x {

std::shared_ptr<JobsInOrder> JobsInOrder::make(WorkPool& pool, JobBounds bounds) {
  return std::make_shared<JobsInOrder>(pool, bounds);
}

bool JobsInOrder::queue(std::size_t number, RenderJobAhead render) noexcept {
  try {
    // Fresh memory for every job would be paid again in page faults.
    Markup buffer;
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
    buffer.hold_at_most(bounds_.bytes);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return false;
      Job& job = jobs_.emplace_back();
      job.number = number;
      job.render = std::move(render);
      job.out = std::move(buffer);
    }
    std::function<void()> run = [self = shared_from_this(), number] { self->run(number); };
    if (pool_.submit(std::move(run))) return true;
  } catch (const std::bad_alloc&) {
    // Not queued, and rendered in its turn: whatever failed fails there as
    // one pass.
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!jobs_.empty() && jobs_.back().number == number && jobs_.back().state == State::kPending) {
    jobs_.pop_back();
  }
  return false;
}

JobsInOrder::Job* JobsInOrder::take_locked(std::size_t number) {
  if (closed_) return nullptr;
  for (Job& job : jobs_) {
    if (job.number != number) continue;
    if (job.state != State::kPending) return nullptr;
    job.state = State::kTaken;
    return &job;
  }
  return nullptr;
}

void JobsInOrder::run(std::size_t number) noexcept {
  Job* job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job = take_locked(number);
  }
  if (job != nullptr) render_held(*job);
}

void JobsInOrder::render_held(Job& job) noexcept {
  // The buffer is the renderer's own while it renders: beside the buffers
  // of the jobs next to it, its bookkeeping would share their cache lines.
  Markup out = std::move(job.out);
  HeldConsole console(bounds_.console);
  bool done = true;
  try {
    job.render(out, console);
    const std::size_t bytes = out.held_size() + console.text.size();
    if (bounds_.budget != nullptr && bounds_.past_budget) {
      job.held = bounds_.budget->hold(bytes);
    } else if (bounds_.budget != nullptr) {
      std::optional<MemoryReservation> held = bounds_.budget->try_hold(bytes);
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
    failed_ahead_.store(true, std::memory_order_relaxed);
  }
  job.out = std::move(out);
  job.render = nullptr;  // lets go of what it captured: a batch's load
  std::lock_guard<std::mutex> lock(mutex_);
  job.state = done ? State::kDone : State::kFailed;
  ended_.notify_all();
}

void JobsInOrder::help_while_rendering(std::size_t number) {
  for (std::size_t at = 1;; ++at) {
    Job* next = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (jobs_.empty() || jobs_.front().number != number ||
          jobs_.front().state != State::kTaken || at >= jobs_.size()) {
        return;
      }
      next = take_locked(jobs_[at].number);
    }
    if (next != nullptr) render_held(*next);
  }
}

void JobsInOrder::drop_front() noexcept {
  Markup buffer = std::move(jobs_.front().out);
  jobs_.pop_front();
  buffer.clear();
  try {
    spare_.push_back(std::move(buffer));
  } catch (const std::bad_alloc&) {
    // Goes with the job.
  }
}

bool JobsInOrder::write_out(std::size_t number, Markup& doc, platform::Console& console,
                            bool helps) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A job before it left unwritten is no one's any more.
  while (!jobs_.empty() && jobs_.front().number < number) {
    ended_.wait(lock, [&] { return jobs_.front().state != State::kTaken; });
    drop_front();
  }
  if (jobs_.empty() || jobs_.front().number != number) return false;
  Job& job = jobs_.front();
  if (job.state == State::kPending) {
    drop_front();  // the owner's, in turn
    return false;
  }
  if (job.state == State::kTaken && helps) {
    lock.unlock();
    help_while_rendering(number);
    lock.lock();
  }
  ended_.wait(lock, [&] { return job.state != State::kTaken; });
  if (job.state == State::kFailed) {
    drop_front();
    return false;
  }
  lock.unlock();
  // Whatever the writes do, the job is written out and goes.
  struct DropFront {
    ~DropFront() {
      std::lock_guard<std::mutex> relock(jobs->mutex_);
      jobs->drop_front();
    }
    JobsInOrder* jobs;
  } dropping{this};
  if (!job.printed.empty()) console.write(job.printed);
  doc.stored_from(job.out);
  return true;
}

bool JobsInOrder::rendering(std::size_t number) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& job) {
    return job.number == number && job.state == State::kTaken;
  });
}

void JobsInOrder::close() noexcept {
  std::deque<Job> dropped;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    ended_.wait(lock, [&] {
      return std::none_of(jobs_.begin(), jobs_.end(),
                          [](const Job& job) { return job.state == State::kTaken; });
    });
    dropped.swap(jobs_);
  }
  std::vector<Markup>().swap(spare_);
}

}  // namespace g2x
