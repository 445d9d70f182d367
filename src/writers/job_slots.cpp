/*
 * Moves each slot from pending through taken to done or failed under one mutex. wait and close
 * sleep on changed_, which finish signals. The >= tests rely on kDone and kFailed being declared
 * last.
 */
#include "writers/job_slots.h"

#include <algorithm>

namespace g2x {

bool JobSlots::take(std::size_t i, bool by_worker) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slots_[i].state != State::kPending) return false;
  slots_[i] = {State::kTaken, by_worker};
  return true;
}

void JobSlots::finish(std::size_t i, bool done) {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_[i].state = done ? State::kDone : State::kFailed;
  changed_.notify_all();
}

bool JobSlots::wait(std::size_t i) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return slots_[i].state >= State::kDone; });
  return slots_[i].state == State::kDone;
}

bool JobSlots::ended(std::size_t i) {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_[i].state >= State::kDone;
}

bool JobSlots::running(std::size_t i) {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_[i].state == State::kTaken;
}

void JobSlots::close() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  for (Slot& slot : slots_) {
    if (slot.state == State::kPending) slot.state = State::kFailed;
  }
  // The wait releases the lock, but with no slot left pending, take can start nothing new. Jobs
  // the owner took are not waited for: one run straight into its output stays taken.
  changed_.wait(lock, [&] {
    return std::none_of(slots_.begin(), slots_.end(), [](const Slot& slot) {
      return slot.state == State::kTaken && slot.by_worker;
    });
  });
}

}  // namespace g2x
