// The one memory budget of a run: what its jobs, loads and held console text
// hold beyond the job whose turn it is.
#ifndef GAUGE2XML_WRITERS_MEMORY_BUDGET_H_
#define GAUGE2XML_WRITERS_MEMORY_BUDGET_H_

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>

namespace g2x {

class MemoryBudget;

/// Memory counted against a budget until this goes. Movable, not copyable.
/// May go on any thread; its budget must outlive it.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  MemoryReservation(MemoryReservation&& other) noexcept { *this = std::move(other); }
  MemoryReservation& operator=(MemoryReservation&& other) noexcept;
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;
  ~MemoryReservation() { give_back(); }

  std::size_t bytes() const { return bytes_; }
  /// Takes over `more`, of the same budget: both go back together.
  void add(MemoryReservation&& more) noexcept;

 private:
  friend class MemoryBudget;
  MemoryReservation(MemoryBudget* owner, std::size_t bytes) : owner_(owner), bytes_(bytes) {}
  void give_back() noexcept;

  MemoryBudget* owner_ = nullptr;
  std::size_t bytes_ = 0;
};

/// Counts what is held against `limit` bytes. Nothing waits for memory:
/// what does not fit is left to its turn, where it is held anyway. Safe
/// from any thread; `used_` is guarded by `mutex_`.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  /// Counts `bytes` if they fit now; nothing otherwise.
  std::optional<MemoryReservation> try_hold(std::size_t bytes) noexcept;
  /// Counts `bytes` whether or not they fit: what the job in turn holds.
  MemoryReservation hold(std::size_t bytes) noexcept;
  /// Whether more is held than the budget allows.
  bool spent() noexcept;

 private:
  friend class MemoryReservation;
  void give_back(std::size_t bytes) noexcept;

  const std::size_t limit_;
  std::mutex mutex_;
  std::size_t used_ = 0;
};

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_MEMORY_BUDGET_H_
