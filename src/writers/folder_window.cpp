/*
 * Loads batch folders on demand and keeps them by number, from the run's current folder onwards.
 * load and peek reuse what held accepts and otherwise go through read, which replaces the slot and
 * its budget hold. The same kept_for test picks the readings to keep and judges held loads, so
 * changing the families can make a load stale without erasing it.
 */
#include "writers/folder_window.h"

#include <string>
#include <utility>

#include "reader/header.h"

namespace g2x {

FolderWindow::FolderWindow(platform::FileSystem& files, BatchFolders folders,
                           MemoryBudget& budget, std::span<const KeptReadings> keep_for,
                           SideBySide side_by_side)
    : files_(files), folders_(std::move(folders)), budget_(budget),
      side_by_side_(std::move(side_by_side)), keep_for_(keep_for.begin(), keep_for.end()) {}

void FolderWindow::keep_readings_for(std::span<const KeptReadings> families) {
  keep_for_.assign(families.begin(), families.end());
  // Loads that served the old families may not serve the new ones, so peek must check again from
  // the current folder.
  held_up_to_ = 0;
}

bool FolderWindow::kept_for(std::string_view header, std::uint64_t readings_size) const {
  const std::string probe = parse_header_data(header, "probeType");
  for (const KeptReadings& kept : keep_for_) {
    if (kept.family->accepts(probe) && readings_size <= kept.most_bytes) return true;
  }
  return false;
}

std::shared_ptr<const FolderLoad> FolderWindow::read(std::size_t k) {
  auto plan = [this](BatchFile file, std::string_view header, std::uint64_t size) {
    return file != BatchFile::kReadings || size == 0 || kept_for(header, size);
  };
  auto load = std::make_shared<const FolderLoad>(
      read_batch_folder(files_, folders_.prefix, folders_.names[k], plan, side_by_side_));
  Slot& slot = slots_[k];
  slot.load = load;
  slot.memory = budget_.hold(k == at_ ? 0 : static_cast<std::size_t>(load->texts.bytes()));
  return load;
}

const FolderLoad* FolderWindow::held(std::size_t k) const {
  const auto slot = slots_.find(k);
  if (slot == slots_.end()) return nullptr;
  // A load that failed counts as held: it is handed out with its failure, not read again.
  const FolderLoad& load = *slot->second.load;
  // Readings read through for families that did not take them then.
  if (!load.readings_kept && !load.failure && kept_for(load.texts.header, load.readings_size)) {
    return nullptr;
  }
  return &load;
}

std::shared_ptr<const FolderLoad> FolderWindow::load(std::size_t k) {
  if (held(k) != nullptr) return slots_[k].load;
  return read(k);
}

std::shared_ptr<const FolderLoad> FolderWindow::peek(std::size_t k, std::uint64_t most_bytes) {
  if (k >= folders_.names.size()) return nullptr;
  // The folders before `held_up_to_` were held when last looked at.
  for (std::size_t j = std::max(at_, held_up_to_); j <= k; held_up_to_ = ++j) {
    if (held(j) != nullptr) continue;
    // The size is asked first, so a folder over the limit is never read by peek; the limit is per
    // folder, not a sum. At folder 3, with limit 100 and sizes 60 and 200, peek(4) loads 3,
    // returns null at 4, and the next peek resumes at 4.
    const std::optional<std::uint64_t> size =
        batch_folder_size(files_, folders_.prefix, folders_.names[j]);
    if (!size || *size > most_bytes) return nullptr;
    read(j);
  }
  return slots_[k].load;
}

void FolderWindow::forget_before(std::size_t k) {
  // After a step back, folders before the old position may not be loaded, so the mark no longer
  // holds.
  if (k < at_) held_up_to_ = 0;
  at_ = k;
  slots_.erase(slots_.begin(), slots_.lower_bound(k));
  if (auto slot = slots_.find(k); slot != slots_.end()) slot->second.memory = MemoryReservation();
}

}  // namespace g2x
