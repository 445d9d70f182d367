// Batch folders loaded once for converters that run side by side, and the
// one memory budget they share.
#ifndef GAUGE2XML_READER_SHARED_BATCHES_H_
#define GAUGE2XML_READER_SHARED_BATCHES_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/platform.h"
#include "reader/batch_folders.h"

namespace g2x {

/// Thrown where a converter beside others cannot go on as it would alone:
/// it ran short of memory or descriptors, or a converter before it did. It
/// then gives back what it holds, drops its work and runs again, alone,
/// once the converters before it are done.
struct RunAgainAlone {};

class SharedBatches;

/// Memory counted against the budget until this goes. Movable, not
/// copyable.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  MemoryReservation(SharedBatches* owner, std::size_t bytes) : owner_(owner), bytes_(bytes) {}
  MemoryReservation(MemoryReservation&& other) noexcept { *this = std::move(other); }
  MemoryReservation& operator=(MemoryReservation&& other) noexcept;
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;
  ~MemoryReservation() { give_back(); }

  /// Takes over `more`, of the same budget: both go back together.
  void add(MemoryReservation&& more) noexcept;

 private:
  void give_back() noexcept;
  SharedBatches* owner_ = nullptr;
  std::size_t bytes_ = 0;
};

/// A folder's load with the memory counted for its texts, which goes back
/// when the last holder of the load lets it go.
struct CountedLoad {
  FolderLoad load;
  MemoryReservation memory;
};

/// The memory of the converters that run side by side, under one budget:
/// every text loaded (by whichever converter, kept for others or not) and
/// what each converter builds from its own batches are counted while held.
/// A folder is loaded by the first converter to ask (the others asking
/// meanwhile wait for it) and kept for the rest, unless its readings were
/// only read through; each converter then loads it itself. A load is
/// dropped once every converter took it or left.
///
/// No deadlock: the converter whose console turn it is (the lowest that has
/// not left) never waits for memory, nor for a load whose loader waits for
/// memory, so it always moves on and, when it leaves, the next one becomes
/// the first.
///
/// Safe from any thread; outlives every reservation and load made from it.
class SharedBatches {
 public:
  /// For at most 64 converters, numbered from 0.
  SharedBatches(std::size_t converters, std::size_t budget_bytes);
  SharedBatches(const SharedBatches&) = delete;
  SharedBatches& operator=(const SharedBatches&) = delete;

  /// The load of folder `name` for converter `converter`. `load` loads it,
  /// counting its texts; nothing is returned when the converter must load
  /// the folder itself. Throws RunAgainAlone once the converter falls back.
  std::shared_ptr<const FolderLoad> take(std::size_t converter, const platform::Path& name,
                                         const std::function<CountedLoad()>& load);

  /// Counts `bytes` that converter `converter` is about to hold, once they
  /// fit the budget; the first converter that has not left never waits.
  /// Throws RunAgainAlone once the converter falls back.
  MemoryReservation reserve(std::size_t converter, std::size_t bytes);

  /// Counts `bytes` if they fit the budget now; nothing otherwise.
  std::optional<MemoryReservation> try_reserve(std::size_t bytes);

  /// Converter `converter` and every one after it stop where they wait or
  /// ask next (RunAgainAlone); the converters before it go on.
  void fall_back_from(std::size_t converter);

  /// Converter `converter` takes nothing more.
  void leave(std::size_t converter);

 private:
  friend class MemoryReservation;
  void give_back(std::size_t bytes);
  bool is_first(std::size_t converter) const;
  bool fell_back(std::size_t converter) const { return converter >= fall_back_from_; }

  struct Entry {
    bool loading = true;
    std::shared_ptr<const FolderLoad> load;  // null: not kept
    std::uint64_t taken = 0;                 // one bit per converter
    std::size_t loader = 0;                  // the converter loading it
  };
  using Entries = std::map<platform::Path, Entry>;

  // Marks the entry taken; once nobody is left to take it, it goes, and its
  // load is handed to `dropped` to be let go after the lock.
  void mark_taken(Entries::iterator entry, std::uint64_t bits,
                  std::shared_ptr<const FolderLoad>* dropped);
  std::shared_ptr<const FolderLoad> wait_for_load(std::unique_lock<std::mutex>& lock,
                                                  std::size_t converter,
                                                  Entries::iterator entry);

  const std::uint64_t everyone_;
  const std::size_t budget_;
  std::size_t used_ = 0;
  std::uint64_t left_ = 0;
  std::uint64_t waiting_for_memory_ = 0;  // one bit per converter
  std::size_t fall_back_from_ = 64;
  std::mutex mutex_;
  std::condition_variable changed_;
  Entries entries_;
};

}  // namespace g2x

#endif  // GAUGE2XML_READER_SHARED_BATCHES_H_
