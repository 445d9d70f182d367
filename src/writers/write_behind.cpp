#include "writers/write_behind.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace g2x {
namespace {

// Chunks written out kept for the next appends: fresh memory for every
// chunk would be paid in page faults.
constexpr std::size_t kMostSpare = 3;

}  // namespace

WriteBehind::WriteBehind(platform::WritableFile& file, WorkPool& pool, MemoryBudget& budget)
    : queue_(std::make_shared<Queue>()), pool_(pool), budget_(budget) {
  queue_->file = &file;
}

WriteBehind::~WriteBehind() {
  std::unique_lock<std::mutex> lock(queue_->mutex);
  queue_->closed = true;
  queue_->idle.wait(lock, [this] { return !queue_->writing; });
  // Their memory goes back to the budget now: a job still queued may hold
  // the queue after the budget is gone.
  std::deque<Chunk> chunks = std::move(queue_->chunks);
  std::vector<Chunk> spare = std::move(queue_->spare);
  lock.unlock();
}

// Writes the queued chunks in order, the lock let go during each write; the
// caller has set `writing`. Stops at the first throw, and writes nothing
// more once a write failed.
void WriteBehind::write_queued(Queue& queue, std::unique_lock<std::mutex>& lock) {
  while (!queue.chunks.empty() && !queue.closed && !queue.thrown) {
    Chunk chunk = std::move(queue.chunks.front());
    queue.chunks.pop_front();
    const bool skip = queue.failed;
    lock.unlock();
    bool written = true;
    std::exception_ptr thrown;
    try {
      if (!skip) written = queue.file->append({chunk.data.get(), chunk.size});
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    if (!written) queue.failed = true;
    if (thrown) queue.thrown = thrown;
    if (queue.spare.size() < kMostSpare) {
      try {
        queue.spare.push_back(std::move(chunk));
      } catch (const std::bad_alloc&) {
        // its memory goes back
      }
    }
    queue.idle.notify_all();
  }
}

// With the lock held and no one writing: writes what is queued, as the
// one writing meanwhile.
void WriteBehind::write_all_queued(Queue& queue, std::unique_lock<std::mutex>& lock) {
  queue.writing = true;
  write_queued(queue, lock);
  queue.writing = false;
  queue.idle.notify_all();
}

// With the lock held: what a write threw goes out; false once one failed.
bool WriteBehind::settle(std::unique_lock<std::mutex>& lock) {
  if (queue_->thrown) {
    const std::exception_ptr thrown = queue_->thrown;
    lock.unlock();
    std::rethrow_exception(thrown);
  }
  return !queue_->failed;
}

// A chunk of at least `bytes`: a spare one, or one made and counted against
// the budget, whether or not it fits (the chunks queued are few, and they
// are the document's own output); none (no data) where it cannot be made.
WriteBehind::Chunk WriteBehind::chunk_for(std::size_t bytes, std::unique_lock<std::mutex>& lock) {
  Chunk chunk;
  if (!queue_->spare.empty() && queue_->spare.back().capacity >= bytes) {
    chunk = std::move(queue_->spare.back());
    queue_->spare.pop_back();
    return chunk;
  }
  lock.unlock();
  try {
    chunk.data = std::make_unique_for_overwrite<char[]>(bytes);
    chunk.capacity = bytes;
    chunk.memory = budget_.hold(bytes);
  } catch (const std::bad_alloc&) {
    chunk = Chunk();
  }
  lock.lock();
  return chunk;
}

bool WriteBehind::append(std::string_view bytes) {
  std::unique_lock<std::mutex> lock(queue_->mutex);
  if (!wait_for_room(lock)) return false;
  Chunk chunk;
  if (queue_->chunks.size() < kMostQueued) chunk = chunk_for(bytes.size(), lock);
  if (!chunk.data) return write_here(bytes, lock);
  std::memcpy(chunk.data.get(), bytes.data(), bytes.size());
  chunk.size = bytes.size();
  return queue(std::move(chunk), lock);
}

bool WriteBehind::append_buffer(std::unique_ptr<char[]>& data, std::size_t size,
                                std::size_t& capacity) {
  std::unique_lock<std::mutex> lock(queue_->mutex);
  if (!wait_for_room(lock)) return false;
  if (queue_->chunks.size() >= kMostQueued) return write_here({data.get(), size}, lock);
  Chunk chunk{std::move(data), size, capacity, budget_.hold(capacity)};
  capacity = 0;
  if (!queue_->spare.empty()) {
    // The largest, whose memory is the writer's own again: it is most
    // likely to take what comes next without growing.
    auto largest = std::max_element(
        queue_->spare.begin(), queue_->spare.end(),
        [](const Chunk& a, const Chunk& b) { return a.capacity < b.capacity; });
    data = std::move(largest->data);
    capacity = largest->capacity;
    queue_->spare.erase(largest);
  }
  return queue(std::move(chunk), lock);
}

// With the lock held: what a write threw goes out; false once one failed.
// Otherwise waits while a worker writes and the queue is full.
bool WriteBehind::wait_for_room(std::unique_lock<std::mutex>& lock) {
  if (!settle(lock)) return false;
  Queue& queue = *queue_;
  queue.idle.wait(lock, [&] { return !queue.writing || queue.chunks.size() < kMostQueued; });
  return settle(lock);
}

// Queues `chunk` and has a worker write it, unless one is writing; where
// no job can be queued, writes it here.
bool WriteBehind::queue(Chunk chunk, std::unique_lock<std::mutex>& lock) {
  try {
    queue_->chunks.push_back(std::move(chunk));
  } catch (const std::bad_alloc&) {
    return write_here({chunk.data.get(), chunk.size}, lock);
  }
  if (queue_->writing) return true;
  const std::shared_ptr<Queue> shared = queue_;
  lock.unlock();
  bool queued = false;
  try {
    queued = pool_.submit([shared] {
      std::unique_lock<std::mutex> job_lock(shared->mutex);
      if (!shared->writing && !shared->closed) write_all_queued(*shared, job_lock);
    });
  } catch (const std::bad_alloc&) {
    // no job: written here
  }
  lock.lock();
  return queued || drain_locked(lock);
}

// With the lock held: `bytes` go out on this thread, after what is queued.
bool WriteBehind::write_here(std::string_view bytes, std::unique_lock<std::mutex>& lock) {
  Queue& queue = *queue_;
  if (!drain_locked(lock)) return false;
  queue.writing = true;
  lock.unlock();
  bool written = false;
  try {
    written = queue.file->append(bytes);
  } catch (...) {
    lock.lock();
    queue.writing = false;
    throw;
  }
  lock.lock();
  queue.writing = false;
  if (!written) queue.failed = true;
  return written;
}

// With the lock held: waits for a worker writing, then writes what is
// still queued here.
bool WriteBehind::drain_locked(std::unique_lock<std::mutex>& lock) {
  Queue& queue = *queue_;
  queue.idle.wait(lock, [&] { return !queue.writing; });
  if (!queue.chunks.empty()) write_all_queued(queue, lock);
  return settle(lock);
}

void WriteBehind::write_pending() {
  Queue& queue = *queue_;
  std::unique_lock<std::mutex> lock(queue.mutex);
  if (!queue.writing && !queue.chunks.empty()) write_all_queued(queue, lock);
}

bool WriteBehind::drain() {
  std::unique_lock<std::mutex> lock(queue_->mutex);
  return drain_locked(lock);
}

}  // namespace g2x
