// The batch folders of a run, each loaded once for every converter that
// writes it, and held while a converter's jobs still need it.
#ifndef GAUGE2XML_WRITERS_FOLDER_WINDOW_H_
#define GAUGE2XML_WRITERS_FOLDER_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "platform/file_system.h"
#include "reader/batch_folders.h"
#include "writers/converter_run.h"
#include "writers/family.h"
#include "writers/memory_budget.h"

namespace g2x {

/// Readings kept for a family, up to a size.
struct KeptReadings {
  const Family* family;
  std::uint64_t most_bytes = static_cast<std::uint64_t>(-1);
};

/// The loads of the folders from the one the run is at onwards. A folder's
/// readings are kept only where a family it keeps them for takes them, up
/// to that family's size (otherwise read through, so that a failure is
/// found all the same). A
/// load ahead of the run's folder counts against the budget until the run
/// is at it; the folder the run is at is the turn's, and always held.
/// Used by the thread that drives the run; `files` and `budget` outlive it.
class FolderWindow : public FolderSource {
 public:
  /// What the loads ahead, the renderings ahead and the console text held
  /// for later converters may take together.
#ifdef G2X_BUDGET_BYTES
  // A build that checks waiting and starting again against one pass makes
  // it small.
  static constexpr std::size_t kBudget = G2X_BUDGET_BYTES;
#else
  static constexpr std::size_t kBudget = std::size_t{32} << 20;
#endif

  /// Large readings are read side by side through `side_by_side` where
  /// there is one.
  FolderWindow(platform::FileSystem& files, BatchFolders folders, MemoryBudget& budget,
               std::span<const KeptReadings> keep_for, SideBySide side_by_side = {});

  const BatchFolders& folders() const override { return folders_; }
  std::shared_ptr<const FolderLoad> load(std::size_t k) override;
  std::shared_ptr<const FolderLoad> peek(std::size_t k, std::uint64_t most_bytes) override;
  MemoryBudget& budget() override { return budget_; }

  /// The run is at folder `k`: the loads before it go (a job that holds
  /// one keeps it), and `k`'s stops counting against the budget.
  void forget_before(std::size_t k);

  /// The families whose readings are kept from here on; a folder loaded
  /// before without the readings one of them takes is loaded again.
  void keep_readings_for(std::span<const KeptReadings> families);

 private:
  struct Slot {
    std::shared_ptr<const FolderLoad> load;
    MemoryReservation memory;
  };

  bool kept_for(std::string_view header, std::uint64_t readings_size) const;
  // Folder `k`'s load where it is held with what the families take.
  const FolderLoad* held(std::size_t k) const;
  std::shared_ptr<const FolderLoad> read(std::size_t k);

  platform::FileSystem& files_;
  const BatchFolders folders_;
  MemoryBudget& budget_;
  const SideBySide side_by_side_;
  std::vector<KeptReadings> keep_for_;
  std::map<std::size_t, Slot> slots_;
  std::size_t at_ = 0;  // the folder the run is at
  std::size_t held_up_to_ = 0;  // the folders from `at_` up to it are held
};

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_FOLDER_WINDOW_H_
