#include "reader/shared_batches.h"

namespace g2x {
namespace {

std::size_t size_of(const FolderLoad& load) {
  return load.texts.header.size() + load.texts.readings.size() +
         load.texts.statistics.size();
}

}  // namespace

SharedBatches::SharedBatches(std::size_t converters, std::size_t budget_bytes)
    : everyone_(converters == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << converters) - 1),
      budget_(budget_bytes) {}

void SharedBatches::mark_taken(std::map<platform::Path, Entry>::iterator entry,
                               std::uint64_t bits) {
  entry->second.taken |= bits;
  if ((entry->second.taken | left_) != everyone_ || entry->second.loading) return;
  used_ -= entry->second.bytes;
  entries_.erase(entry);
}

std::shared_ptr<const FolderLoad> SharedBatches::take(
    std::size_t converter, const platform::Path& name,
    const std::function<FolderLoad(std::size_t room)>& load) {
  const std::uint64_t bit = std::uint64_t{1} << converter;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto emplaced = entries_.try_emplace(name);
  const auto entry = emplaced.first;
  if (!emplaced.second) {
    loaded_.wait(lock, [&] { return !entry->second.loading; });
    std::shared_ptr<const FolderLoad> kept = entry->second.load;
    mark_taken(entry, bit);
    return kept;
  }
  const std::size_t room = budget_ - used_;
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
}

}  // namespace g2x
