#include "reader/shared_batches.h"

namespace g2x {
namespace {

std::size_t size_of(const FolderLoad& load) {
  return load.texts.header.size() + load.texts.readings.size() +
         load.texts.statistics.size();
}

}  // namespace

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
  if (this != &other) {
    give_back();
    owner_ = std::exchange(other.owner_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void MemoryReservation::give_back() noexcept {
  if (owner_ != nullptr) owner_->give_back(bytes_);
  owner_ = nullptr;
}

SharedBatches::SharedBatches(std::size_t converters, std::size_t budget_bytes)
    : everyone_(converters == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << converters) - 1),
      budget_(budget_bytes) {}

void SharedBatches::mark_taken(std::map<platform::Path, Entry>::iterator entry,
                               std::uint64_t bits) {
  entry->second.taken |= bits;
  if ((entry->second.taken | left_) != everyone_ || entry->second.loading) return;
  used_ -= entry->second.bytes;
  entries_.erase(entry);
  loaded_.notify_all();
}

std::shared_ptr<const FolderLoad> SharedBatches::take(
    std::size_t converter, const platform::Path& name,
    const std::function<FolderLoad(std::size_t room)>& load) {
  const std::uint64_t bit = std::uint64_t{1} << converter;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto emplaced = entries_.try_emplace(name);
  const auto entry = emplaced.first;
  if (!emplaced.second) {
    // The first converter does not wait for a load that waits for memory:
    // only the first converter's progress may free it.
    auto loader_stuck = [&] {
      return is_first(converter) && (waiting_for_memory_ >> entry->second.loader & 1) != 0;
    };
    loaded_.wait(lock, [&] { return !entry->second.loading || loader_stuck(); });
    if (entry->second.loading) return nullptr;
    std::shared_ptr<const FolderLoad> kept = entry->second.load;
    mark_taken(entry, bit);
    return kept;
  }
  entry->second.loader = converter;
  // The first converter may hold more than the budget on its own.
  const std::size_t room = used_ < budget_ ? budget_ - used_ : 0;
  lock.unlock();
  std::shared_ptr<const FolderLoad> loaded;
  try {
    loaded = std::make_shared<const FolderLoad>(load(room));
  } catch (...) {
    // Those waiting for this load then load the folder themselves.
    lock.lock();
    entry->second.loading = false;
    mark_taken(entry, bit);
    loaded_.notify_all();
    throw;
  }
  lock.lock();
  Entry& slot = entry->second;
  slot.loading = false;
  const std::size_t bytes = size_of(*loaded);
  if (loaded->readings_kept && used_ + bytes <= budget_) {
    slot.load = loaded;
    slot.bytes = bytes;
    used_ += bytes;
  }
  mark_taken(entry, bit);
  loaded_.notify_all();
  return loaded;
}

void SharedBatches::leave(std::size_t converter) {
  std::lock_guard<std::mutex> lock(mutex_);
  left_ |= std::uint64_t{1} << converter;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    auto next = std::next(entry);
    mark_taken(entry, 0);
    entry = next;
  }
  // The next converter may now be first, and memory may have come free.
  loaded_.notify_all();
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
    loaded_.notify_all();  // a first converter waiting for this load goes on
    loaded_.wait(lock, may_hold);
    waiting_for_memory_ &= ~bit;
  }
  used_ += bytes;
  return MemoryReservation(this, bytes);
}

void SharedBatches::give_back(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  used_ -= bytes;
  loaded_.notify_all();
}

}  // namespace g2x
