/*
 * Counts held bytes under a mutex, each count tied to a movable reservation that subtracts it
 * again when destroyed or assigned over.
 */
#include "writers/memory_budget.h"

namespace g2x {

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
  if (this != &other) {
    give_back();
    owner_ = std::exchange(other.owner_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void MemoryReservation::add(MemoryReservation&& more) noexcept {
  if (more.owner_ == nullptr) return;
  if (owner_ == nullptr) owner_ = more.owner_;
  // The budget's total does not change, only who gives it back, so no lock is needed.
  bytes_ += std::exchange(more.bytes_, 0);
  more.owner_ = nullptr;
}

void MemoryReservation::give_back() noexcept {
  if (owner_ != nullptr) owner_->give_back(bytes_);
  owner_ = nullptr;
  bytes_ = 0;
}

std::optional<MemoryReservation> MemoryBudget::try_hold(std::size_t bytes) noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  // hold() can take used_ past limit_: at limit 100 and used 120 the subtraction would wrap to a
  // huge room without the first test.
  if (used_ > limit_ || bytes > limit_ - used_) return std::nullopt;
  used_ += bytes;
  // Moving this temporary into the optional clears its owner, so its destructor does not relock
  // the mutex still held here.
  return MemoryReservation(this, bytes);
}

MemoryReservation MemoryBudget::hold(std::size_t bytes) noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  used_ += bytes;
  return MemoryReservation(this, bytes);
}

bool MemoryBudget::spent() noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  return used_ > limit_;
}

void MemoryBudget::give_back(std::size_t bytes) noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  used_ -= bytes;
}

}  // namespace g2x
