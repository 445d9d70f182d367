// A document's writes done on the pool's workers, in order, so that the
// thread that writes every document of a run does not wait on each write.
#ifndef GAUGE2XML_WRITERS_WRITE_BEHIND_H_
#define GAUGE2XML_WRITERS_WRITE_BEHIND_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "writers/memory_budget.h"
#include "writers/work_pool.h"

namespace g2x {

/// Appends to `file` behind its writer's back: append() copies the bytes
/// into a chunk counted against `budget` (whether or not it fits: the
/// chunks are few, and the document's own output) and has a worker write
/// the chunks in order. Where no chunk can be made, or a few are queued
/// already, the writer waits for the worker writing them, or writes them
/// itself where none has started: a queued job may wait behind others,
/// and nothing waits for a worker to be free. What a write threw (a
/// shortage beside others) goes out of the writer's next append() or
/// drain(); a write that failed makes them false, as the file's own append
/// does.
///
/// Used by one thread at a time, the writer; a worker writing its chunks touches
/// only the shared queue (guarded by its mutex) and `file`, which it holds
/// alone while `writing` is set. `file`, `pool` and `budget` outlive it.
class WriteBehind : public platform::WritableFile {
 public:
  WriteBehind(platform::WritableFile& file, WorkPool& pool, MemoryBudget& budget);
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  /// Waits for a worker writing; what is still queued is dropped.
  ~WriteBehind() override;

  bool append(std::string_view bytes) override;
  /// As append() of the `size` bytes `data` holds, but takes `data`
  /// (`capacity` bytes in all) to write as it is, and leaves a spare buffer
  /// in its place, or none (capacity 0). Where it cannot be queued, the
  /// bytes are written here and `data` stays.
  bool append_buffer(std::unique_ptr<char[]>& data, std::size_t size, std::size_t& capacity);

  /// Writes what is queued here, unless a worker is writing it: for a
  /// writer that would otherwise wait for something else.
  void write_pending();

  /// Writes what is queued, waiting for the worker writing; then every
  /// append has reached the file. False once any write failed.
  bool drain();

 private:
  static constexpr std::size_t kMostQueued = 3;

  struct Chunk {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
    MemoryReservation memory;
  };
  // What the writer and the worker share; a job queued on the pool holds
  // it, and finds it closed once the writer has gone.
  struct Queue {
    std::mutex mutex;
    std::condition_variable idle;  // writing ended
    platform::WritableFile* file;
    std::deque<Chunk> chunks;      // guarded by mutex
    std::vector<Chunk> spare;      // written out, for the next appends; guarded by mutex
    bool writing = false;          // guarded by mutex
    bool closed = false;           // guarded by mutex
    bool failed = false;           // guarded by mutex
    std::exception_ptr thrown;     // guarded by mutex
  };

  static void write_queued(Queue& queue, std::unique_lock<std::mutex>& lock);
  static void write_all_queued(Queue& queue, std::unique_lock<std::mutex>& lock);
  Chunk chunk_for(std::size_t bytes, std::unique_lock<std::mutex>& lock);
  bool settle(std::unique_lock<std::mutex>& lock);
  bool drain_locked(std::unique_lock<std::mutex>& lock);
  bool wait_for_room(std::unique_lock<std::mutex>& lock);
  bool queue(Chunk chunk, std::unique_lock<std::mutex>& lock);
  bool write_here(std::string_view bytes, std::unique_lock<std::mutex>& lock);

  std::shared_ptr<Queue> queue_;
  WorkPool& pool_;
  MemoryBudget& budget_;
};

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_WRITE_BEHIND_H_
