// What the converters side by side share: whose turn it is, one memory
// budget, which of them run again alone, and the batch folders loaded once
// for all of them.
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

class TurnKeeper;

/// Memory counted against the budget until this goes. Movable, not
/// copyable; must not go while its keeper's lock is held.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  MemoryReservation(TurnKeeper* owner, std::size_t bytes) : owner_(owner), bytes_(bytes) {}
  MemoryReservation(MemoryReservation&& other) noexcept { *this = std::move(other); }
  MemoryReservation& operator=(MemoryReservation&& other) noexcept;
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;
  ~MemoryReservation() { give_back(); }

  /// Takes over `more`, of the same budget: both go back together.
  void add(MemoryReservation&& more) noexcept;

 private:
  void give_back() noexcept;
  TurnKeeper* owner_ = nullptr;
  std::size_t bytes_ = 0;
};

/// Keeps the turns of the converters that run side by side (at most 64,
/// numbered from 0 in converter order): it is a converter's turn once every
/// converter before it finished. The converter whose turn it is shows its
/// console output as it goes and holds memory beyond the one budget that
/// every other converter's reservations share. Once a converter falls back,
/// it and every converter after it stop where they wait or ask next
/// (RunAgainAlone) and run again alone, each in its turn.
///
/// No deadlock: the converter whose turn it is waits for nothing but a
/// folder another converter is loading, and for that only while the loader
/// does not wait for memory (a load waits for nothing else). So it reaches
/// its end, and its finish passes the turn on. Every other wait ends at the
/// converter's turn at the latest, or at once when it falls back: a turn
/// passing and a fall-back wake every wait. Otherwise each kind of wait has
/// its own condition, so that a change wakes only those it may concern; a
/// wait for memory is woken once the memory held falls to half the budget,
/// so that a converter loading ahead loads many folders per wake-up.
///
/// ConsoleTurns and SharedBatches guard what they keep with this keeper's
/// lock, so that the turn passing and what waits for it change at once.
/// Safe from any thread; outlives every reservation made from it and every
/// object using its lock.
class TurnKeeper {
 public:
  /// Held while the turns are read or changed. No reservation may go while
  /// it is held.
  using Lock = std::unique_lock<std::mutex>;

  TurnKeeper(std::size_t converters, std::size_t budget_bytes);
  TurnKeeper(const TurnKeeper&) = delete;
  TurnKeeper& operator=(const TurnKeeper&) = delete;

  std::size_t converters() const { return converters_; }
  Lock lock() { return Lock(mutex_); }

  /// The converter whose turn it is: the first that has not finished (the
  /// number of converters once all have).
  std::size_t turn(const Lock&) const { return turn_; }
  bool finished(const Lock&, std::size_t converter) const { return bit(finished_, converter); }
  /// Whether `converter` still runs beside the others: neither it nor any
  /// converter before it fell back.
  bool beside(const Lock&, std::size_t converter) const { return converter < fall_back_from_; }

  /// `converter` ran to its end; the turn passes over every finished
  /// converter. Called through ConsoleTurns::finish, which shows what the
  /// converters whose turn came held.
  void finish(const Lock& lock, std::size_t converter);

  /// `converter` and every converter after it run again alone: beside the
  /// others they stop where they wait or ask next.
  void fall_back_from(std::size_t converter);

  /// Waits until it is `converter`'s turn. Throws RunAgainAlone instead
  /// once the converter falls back, unless its turn has come.
  void wait_for_turn(Lock& lock, std::size_t converter);

  /// Waits while `loading` (guarded by the lock; whoever clears it calls
  /// `load_done()`) holds, then returns true; returns false instead once it
  /// is `converter`'s turn and `loader` waits for memory: `converter` then
  /// loads the folder itself. Throws RunAgainAlone once the converter falls
  /// back.
  bool wait_for_loader(Lock& lock, std::size_t converter, std::size_t loader,
                       const bool& loading);

  /// A folder's `loading` (see wait_for_loader) was cleared: wakes the
  /// waits for loaders.
  void load_done(const Lock&) { loader_changed_.notify_all(); }

  /// Counts `bytes` that `converter` is about to hold, once they fit the
  /// budget or it is the converter's turn. Throws RunAgainAlone once the
  /// converter falls back. Not with the lock held.
  MemoryReservation reserve(std::size_t converter, std::size_t bytes);

  /// Counts `bytes` if they fit the budget now; nothing otherwise. Not with
  /// the lock held.
  std::optional<MemoryReservation> try_reserve(std::size_t bytes);

 private:
  friend class MemoryReservation;
  static bool bit(std::uint64_t bits, std::size_t converter) {
    return (bits >> converter & 1) != 0;
  }
  bool fits(std::size_t bytes) const { return used_ <= budget_ && bytes <= budget_ - used_; }
  void give_back(std::size_t bytes);
  // The turn passed or a converter fell back: every wait checks again.
  void wake_all();

  const std::size_t converters_;
  const std::size_t budget_;
  std::mutex mutex_;
  std::condition_variable turn_changed_;    // waits for a turn
  std::condition_variable loader_changed_;  // waits for a folder being loaded
  std::condition_variable memory_freed_;    // waits for memory
  std::size_t turn_ = 0;
  std::size_t fall_back_from_;           // the first converter to run again alone
  std::uint64_t finished_ = 0;           // one bit per converter
  std::uint64_t waiting_for_memory_ = 0; // one bit per converter
  std::size_t used_ = 0;
};

/// A folder's load with the memory counted for its texts, which goes back
/// when the last holder of the load lets it go.
struct CountedLoad {
  FolderLoad load;
  MemoryReservation memory;
};

/// The batch folders of the converters whose turns `keeper` keeps, loaded
/// once: a folder is loaded by the first converter to ask (the others
/// asking meanwhile wait for it) and kept for the rest, unless its readings
/// were only read through; each converter then loads it itself. A kept
/// load's texts stay counted against the keeper's budget until it is
/// dropped, once every converter took it or left.
///
/// Safe from any thread; `keeper` outlives this, which outlives every load
/// taken from it.
class SharedBatches {
 public:
  explicit SharedBatches(TurnKeeper& keeper);
  SharedBatches(const SharedBatches&) = delete;
  SharedBatches& operator=(const SharedBatches&) = delete;

  TurnKeeper& keeper() { return keeper_; }

  /// The load of folder `name` for converter `converter`. `load` loads it,
  /// counting its texts; nothing is returned when the converter must load
  /// the folder itself. Throws RunAgainAlone once the converter falls back.
  std::shared_ptr<const FolderLoad> take(std::size_t converter, const platform::Path& name,
                                         const std::function<CountedLoad()>& load);

  /// Converter `converter` takes nothing more: what was kept for it only
  /// goes. Never throws.
  void leave(std::size_t converter);

  /// The bytes the texts of folder `name` hold, where its load is done and
  /// kept whole for the converters still to take it; none otherwise.
  std::optional<std::uint64_t> kept_bytes(const platform::Path& name);

 private:
  struct Entry {
    bool loading = true;
    std::shared_ptr<const FolderLoad> load;  // null: not kept
    std::uint64_t taken = 0;                 // one bit per converter
    std::size_t loader = 0;                  // the converter loading it
  };
  using Entries = std::map<platform::Path, Entry>;

  // Whether every converter has taken the entry or left, its load done.
  bool done_with(const Entry& entry) const;
  // Marks the entry taken; once nobody is left to take it, it goes, and its
  // load is handed to `dropped` to be let go after the lock.
  void mark_taken(Entries::iterator entry, std::uint64_t bits,
                  std::shared_ptr<const FolderLoad>* dropped);
  // Loads the new entry as `converter`, without the lock (`lock` is held
  // on entry and on return).
  std::shared_ptr<const FolderLoad> load_entry(TurnKeeper::Lock& lock, std::size_t converter,
                                               Entries::iterator entry,
                                               const std::function<CountedLoad()>& load,
                                               std::shared_ptr<const FolderLoad>* dropped);

  TurnKeeper& keeper_;
  const std::uint64_t everyone_;
  // Guarded by the keeper's lock.
  std::uint64_t left_ = 0;
  Entries entries_;
};

}  // namespace g2x

#endif  // GAUGE2XML_READER_SHARED_BATCHES_H_
