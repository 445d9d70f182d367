#include "writers/work_pool.h"

#include <new>
#include <utility>

namespace g2x {

WorkPool::WorkPool(std::size_t workers, std::size_t stack_bytes) {
  try {
    threads_.reserve(workers);
  } catch (const std::bad_alloc&) {
    return;  // no workers: every piece is rendered by whoever needs it
  }
  for (std::size_t i = 0; i < workers; ++i) {
    std::unique_ptr<platform::Thread> thread =
        platform::start_thread([this] { work(); }, stack_bytes);
    if (!thread) break;  // a process limit, little address space: fewer workers
    threads_.push_back(std::move(thread));
  }
}

WorkPool::~WorkPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (const std::unique_ptr<platform::Thread>& thread : threads_) thread->join();
}

bool WorkPool::submit(std::function<void()> job) noexcept {
  if (threads_.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      jobs_.push_back(std::move(job));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  queued_.notify_one();
  return true;
}

void WorkPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what it holds goes outside the lock
    lock.lock();
  }
}

}  // namespace g2x
