#include "reader/shared_batches.h"

#include <vector>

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
  bytes_ += std::exchange(more.bytes_, 0);
  more.owner_ = nullptr;
}

void MemoryReservation::give_back() noexcept {
  if (owner_ != nullptr) owner_->give_back(bytes_);
  owner_ = nullptr;
  bytes_ = 0;
}

SharedBatches::SharedBatches(std::size_t converters, std::size_t budget_bytes)
    : everyone_(converters == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << converters) - 1),
      budget_(budget_bytes) {}

void SharedBatches::mark_taken(Entries::iterator entry, std::uint64_t bits,
                               std::shared_ptr<const FolderLoad>* dropped) {
  entry->second.taken |= bits;
  if ((entry->second.taken | left_) != everyone_ || entry->second.loading) return;
  *dropped = std::move(entry->second.load);
  entries_.erase(entry);
}

std::shared_ptr<const FolderLoad> SharedBatches::wait_for_load(
    std::unique_lock<std::mutex>& lock, std::size_t converter, Entries::iterator entry) {
  // The first converter does not wait for a load that waits for memory:
  // only the first converter's progress may free it.
  auto loader_stuck = [&] {
    return is_first(converter) && (waiting_for_memory_ >> entry->second.loader & 1) != 0;
  };
  changed_.wait(lock, [&] {
    return !entry->second.loading || loader_stuck() || fell_back(converter);
  });
  if (fell_back(converter)) throw RunAgainAlone();
  if (entry->second.loading) return nullptr;
  return entry->second.load;
}

std::shared_ptr<const FolderLoad> SharedBatches::take(
    std::size_t converter, const platform::Path& name,
    const std::function<CountedLoad()>& load) {
  const std::uint64_t bit = std::uint64_t{1} << converter;
  std::shared_ptr<const FolderLoad> dropped;  // let go after the lock
  std::unique_lock<std::mutex> lock(mutex_);
  if (fell_back(converter)) throw RunAgainAlone();
  const auto [entry, fresh] = entries_.try_emplace(name);
  if (!fresh) {
    std::shared_ptr<const FolderLoad> kept = wait_for_load(lock, converter, entry);
    if (!entry->second.loading) mark_taken(entry, bit, &dropped);
    return kept;
  }
  entry->second.loader = converter;
  lock.unlock();
  std::shared_ptr<const FolderLoad> loaded;
  try {
    auto counted = std::make_shared<CountedLoad>(load());
    loaded = std::shared_ptr<const FolderLoad>(counted, &counted->load);
  } catch (...) {
    // Those waiting for this load then load the folder themselves.
    lock.lock();
    entry->second.loading = false;
    mark_taken(entry, bit, &dropped);
    changed_.notify_all();
    throw;
  }
  lock.lock();
  entry->second.loading = false;
  if (loaded->readings_kept) entry->second.load = loaded;
  mark_taken(entry, bit, &dropped);
  changed_.notify_all();
  return loaded;
}

void SharedBatches::fall_back_from(std::size_t converter) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (converter < fall_back_from_) fall_back_from_ = converter;
  changed_.notify_all();
}

void SharedBatches::leave(std::size_t converter) {
  std::vector<std::shared_ptr<const FolderLoad>> dropped;  // let go after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  left_ |= std::uint64_t{1} << converter;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    auto next = std::next(entry);
    dropped.emplace_back();
    mark_taken(entry, 0, &dropped.back());
    entry = next;
  }
  // The next converter may now be first, and memory may have come free.
  changed_.notify_all();
}

bool SharedBatches::is_first(std::size_t converter) const {
  const std::uint64_t before = (std::uint64_t{1} << converter) - 1;
  return (left_ & before) == before;
}

MemoryReservation SharedBatches::reserve(std::size_t converter, std::size_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto may_hold = [&] { return used_ + bytes <= budget_ || is_first(converter); };
  if (!may_hold()) {
    const std::uint64_t bit = std::uint64_t{1} << converter;
    waiting_for_memory_ |= bit;
    changed_.notify_all();  // a first converter waiting for this load goes on
    changed_.wait(lock, [&] { return may_hold() || fell_back(converter); });
    waiting_for_memory_ &= ~bit;
  }
  if (fell_back(converter)) throw RunAgainAlone();
  used_ += bytes;
  return MemoryReservation(this, bytes);
}

std::optional<MemoryReservation> SharedBatches::try_reserve(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (used_ + bytes > budget_) return std::nullopt;
  used_ += bytes;
  return MemoryReservation(this, bytes);
}

void SharedBatches::give_back(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  used_ -= bytes;
  changed_.notify_all();
}

}  // namespace g2x
