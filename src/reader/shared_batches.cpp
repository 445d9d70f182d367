/*
 * Makes converters wait for one another and lets them share loaded folders. One mutex in
 * TurnKeeper guards the turn, the fall-back bound, the counted bytes and the entries of
 * SharedBatches; waits sleep on its three condition variables and check their conditions again
 * when woken. In take, the converter that inserts an entry loads the folder with the lock
 * released, and later ones wait for it and pick up what was kept. A load that leaves the map is
 * carried out in a local declared before the lock, because giving its memory back locks the same
 * mutex.
 */
#include "reader/shared_batches.h"

#include <algorithm>
#include <vector>

namespace g2x {
namespace {

std::uint64_t mask(std::size_t converter) { return std::uint64_t{1} << converter; }

}  // namespace

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
  if (this != &other) {
    // What this held goes back before it is overwritten; otherwise those bytes would stay counted
    // for good.
    give_back();
    owner_ = std::exchange(other.owner_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void MemoryReservation::add(MemoryReservation&& more) noexcept {
  if (more.owner_ == nullptr) return;
  // An empty reservation adopts the other's keeper, so a default-constructed one can collect
  // reservations one by one.
  if (owner_ == nullptr) owner_ = more.owner_;
  bytes_ += std::exchange(more.bytes_, 0);
  more.owner_ = nullptr;
}

void MemoryReservation::give_back() noexcept {
  if (owner_ != nullptr) owner_->give_back(bytes_);
  owner_ = nullptr;
  bytes_ = 0;
}

TurnKeeper::TurnKeeper(std::size_t converters, std::size_t budget_bytes)
    : converters_(converters), budget_(budget_bytes), fall_back_from_(converters) {}

void TurnKeeper::wake_all() {
  turn_changed_.notify_all();
  loader_changed_.notify_all();
  memory_freed_.notify_all();
}

void TurnKeeper::finish(const Lock&, std::size_t converter) {
  // Converters may finish out of order. If 1 finishes first, the bits are 0b10 and the turn stays
  // at 0; when 0 finishes they are 0b11 and the turn moves on to 2.
  finished_ |= mask(converter);
  while (turn_ < converters_ && bit(finished_, turn_)) ++turn_;
  wake_all();
}

void TurnKeeper::fall_back_from(std::size_t converter) {
  Lock lock(mutex_);
  // The bound only moves down: after a fall-back from 3, one from 5 changes nothing.
  fall_back_from_ = std::min(fall_back_from_, converter);
  wake_all();
}

void TurnKeeper::wait_for_turn(Lock& lock, std::size_t converter) {
  turn_changed_.wait(lock, [&] { return converter == turn_ || !beside(lock, converter); });
  if (converter != turn_) throw RunAgainAlone();
}

bool TurnKeeper::wait_for_loader(Lock& lock, std::size_t converter, std::size_t loader,
                                 const bool& loading) {
  // Only the progress of the converter whose turn it is may free the memory
  // the loader waits for: that converter loads the folder itself.
  auto loader_stuck = [&] { return converter == turn_ && bit(waiting_for_memory_, loader); };
  loader_changed_.wait(
      lock, [&] { return !loading || loader_stuck() || !beside(lock, converter); });
  if (!beside(lock, converter)) throw RunAgainAlone();
  return !loading;
}

MemoryReservation TurnKeeper::reserve(std::size_t converter, std::size_t bytes) {
  Lock lock(mutex_);
  // The converter whose turn it is may push the count over the budget: with 80 of 100 used, its 30
  // make 110. That is why fits() compares used_ with budget_ before it subtracts.
  auto may_hold = [&] { return fits(bytes) || converter == turn_; };
  if (!may_hold()) {
    waiting_for_memory_ |= mask(converter);
    loader_changed_.notify_all();  // the turn waiting for this converter's load goes on
    memory_freed_.wait(lock, [&] { return may_hold() || !beside(lock, converter); });
    waiting_for_memory_ &= ~mask(converter);
  }
  // Checked even when there was no wait, and before anything is counted, so the throw leaves used_
  // as it was.
  if (!beside(lock, converter)) throw RunAgainAlone();
  used_ += bytes;
  return MemoryReservation(this, bytes);
}

std::optional<MemoryReservation> TurnKeeper::try_reserve(std::size_t bytes) {
  Lock lock(mutex_);
  if (!fits(bytes)) return std::nullopt;
  used_ += bytes;
  return MemoryReservation(this, bytes);
}

void TurnKeeper::give_back(std::size_t bytes) {
  Lock lock(mutex_);
  used_ -= bytes;
  // With a budget of 100, a converter waiting for 30 sleeps on at 60 used, though it would fit,
  // and is woken at 50.
  if (waiting_for_memory_ != 0 && used_ <= budget_ / 2) memory_freed_.notify_all();
}

// Shifting a 64-bit value by 64 is undefined, hence the separate case. For 3 converters the mask
// is 0b1000 - 1 = 0b111.
SharedBatches::SharedBatches(TurnKeeper& keeper)
    : keeper_(keeper),
      everyone_(keeper.converters() == 64 ? ~std::uint64_t{0}
                                          : mask(keeper.converters()) - 1) {}

bool SharedBatches::done_with(const Entry& entry) const {
  // Of 3 converters, 0 and 1 took the entry (0b011) and 2 left (0b100): together 0b111, so it can
  // go. An entry still loading stays, since its loader holds an iterator to it.
  return (entry.taken | left_) == everyone_ && !entry.loading;
}

void SharedBatches::mark_taken(Entries::iterator entry, std::uint64_t bits,
                               std::shared_ptr<const FolderLoad>* dropped) {
  entry->second.taken |= bits;
  if (!done_with(entry->second)) return;
  *dropped = std::move(entry->second.load);
  entries_.erase(entry);
}

std::shared_ptr<const FolderLoad> SharedBatches::load_entry(
    TurnKeeper::Lock& lock, std::size_t converter, Entries::iterator entry,
    const std::function<CountedLoad()>& load, std::shared_ptr<const FolderLoad>* dropped) {
  entry->second.loader = converter;
  // Publishes the outcome under the lock. The loading flag must be cleared before mark_taken,
  // because done_with refuses an entry that is still loading and it would then stay in the map.
  auto loaded_as = [&](std::shared_ptr<const FolderLoad> kept) {
    lock.lock();
    entry->second.loading = false;
    entry->second.load = std::move(kept);
    mark_taken(entry, mask(converter), dropped);
    keeper_.load_done(lock);
  };
  // The iterator stays valid without the lock: map insertions and other erasures do not disturb
  // it.
  lock.unlock();
  std::shared_ptr<const FolderLoad> loaded;
  try {
    auto counted = std::make_shared<CountedLoad>(load());
    // Points at the load but shares ownership of the whole CountedLoad, so the reservation lives
    // as long as the last holder.
    loaded = std::shared_ptr<const FolderLoad>(counted, &counted->load);
  } catch (...) {
    loaded_as(nullptr);  // those waiting for it load the folder themselves
    throw;
  }
  loaded_as(loaded->readings_kept ? loaded : nullptr);
  return loaded;
}

std::shared_ptr<const FolderLoad> SharedBatches::take(
    std::size_t converter, const platform::Path& name,
    const std::function<CountedLoad()>& load) {
  std::shared_ptr<const FolderLoad> dropped;  // let go after the lock
  TurnKeeper::Lock lock = keeper_.lock();
  if (!keeper_.beside(lock, converter)) throw RunAgainAlone();
  const auto [entry, fresh] = entries_.try_emplace(name);
  if (fresh) return load_entry(lock, converter, entry, load, &dropped);
  if (!keeper_.wait_for_loader(lock, converter, entry->second.loader, entry->second.loading)) {
    return nullptr;
  }
  // Copied first, since mark_taken may move the load out and erase the entry.
  std::shared_ptr<const FolderLoad> kept = entry->second.load;
  mark_taken(entry, mask(converter), &dropped);
  return kept;
}

std::optional<std::uint64_t> SharedBatches::kept_bytes(const platform::Path& name) {
  TurnKeeper::Lock lock = keeper_.lock();
  const auto entry = entries_.find(name);
  if (entry == entries_.end() || entry->second.loading || entry->second.load == nullptr ||
      !entry->second.load->readings_kept) {
    return std::nullopt;
  }
  return entry->second.load->texts.bytes();
}

void SharedBatches::leave(std::size_t converter) {
  // Let go after the lock. Moving map nodes allocates nothing, so leaving
  // cannot throw on a converter's way out.
  Entries gone;
  TurnKeeper::Lock lock = keeper_.lock();
  left_ |= mask(converter);
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    // Found before the extraction, as an extracted node no longer leads on through the map.
    auto next = std::next(entry);
    if (done_with(entry->second)) gone.insert(entries_.extract(entry));
    entry = next;
  }
}

}  // namespace g2x
