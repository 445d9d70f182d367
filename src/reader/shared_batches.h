// Batch folders loaded once for converters that run side by side.
#ifndef GAUGE2XML_READER_SHARED_BATCHES_H_
#define GAUGE2XML_READER_SHARED_BATCHES_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/platform.h"
#include "reader/batch_folders.h"

namespace g2x {

class SharedBatches;

/// Memory a converter holds for a batch of its own; given back when it
/// goes. Movable, not copyable.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  MemoryReservation(SharedBatches* owner, std::size_t bytes) : owner_(owner), bytes_(bytes) {}
  MemoryReservation(MemoryReservation&& other) noexcept { *this = std::move(other); }
  MemoryReservation& operator=(MemoryReservation&& other) noexcept;
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;
  ~MemoryReservation() { give_back(); }

 private:
  void give_back() noexcept;
  SharedBatches* owner_ = nullptr;
  std::size_t bytes_ = 0;
};

/// The memory of the converters that run side by side, under one budget:
/// the batch folders each converter holds for itself, and each folder's
/// load kept for the converters that have not taken it yet. The first
/// converter to ask loads a folder (the others asking meanwhile wait for
/// it); a load that does not fit, or whose readings were only read through,
/// is not kept, and each converter then loads the folder itself. A load is
/// dropped once every converter took it or left. The converter whose
/// console turn it is (the lowest that has not left) never waits for
/// memory, so the run always moves on. Safe from any thread; outlives
/// every reservation made from it.
class SharedBatches {
 public:
  /// For at most 64 converters, numbered from 0.
  SharedBatches(std::size_t converters, std::size_t budget_bytes);
  SharedBatches(const SharedBatches&) = delete;
  SharedBatches& operator=(const SharedBatches&) = delete;

  /// The load of folder `name` for converter `converter`. `load` loads it
  /// with the budget's room left for readings that are not the converter's
  /// own; nothing is returned when the converter must load it itself.
  std::shared_ptr<const FolderLoad> take(
      std::size_t converter, const platform::Path& name,
      const std::function<FolderLoad(std::size_t room)>& load);

  /// Counts `bytes` that converter `converter` is about to hold, once they
  /// fit the budget; the first converter that has not left never waits.
  MemoryReservation reserve(std::size_t converter, std::size_t bytes);

  /// Converter `converter` takes nothing more.
  void leave(std::size_t converter);

 private:
  friend class MemoryReservation;
  void give_back(std::size_t bytes);
  bool is_first(std::size_t converter) const;

  struct Entry {
    bool loading = true;
    std::shared_ptr<const FolderLoad> load;  // null: not kept
    std::uint64_t taken = 0;                 // one bit per converter
    std::size_t bytes = 0;
    std::size_t loader = 0;                  // the converter loading it
  };

  void mark_taken(std::map<platform::Path, Entry>::iterator entry, std::uint64_t bits);

  const std::uint64_t everyone_;
  const std::size_t budget_;
  std::size_t used_ = 0;
  std::uint64_t left_ = 0;
  std::uint64_t waiting_for_memory_ = 0;  // one bit per converter
  std::mutex mutex_;
  std::condition_variable loaded_;
  std::map<platform::Path, Entry> entries_;
};

}  // namespace g2x

#endif  // GAUGE2XML_READER_SHARED_BATCHES_H_
