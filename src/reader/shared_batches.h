// Batch folders loaded once for converters that run side by side.
#ifndef GAUGE2XML_READER_SHARED_BATCHES_H_
#define GAUGE2XML_READER_SHARED_BATCHES_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/platform.h"
#include "reader/batch_folders.h"

namespace g2x {

/// Keeps each batch folder's load for the converters that have not taken it
/// yet, within a memory budget. The first converter to ask loads the folder
/// (the others asking meanwhile wait for it); a load that does not fit the
/// budget, or whose readings were only read through, is not kept, and each
/// converter then loads the folder itself. A load is dropped once every
/// converter took it or left.
class SharedBatches {
 public:
  /// For at most 64 converters, numbered from 0.
  SharedBatches(std::size_t converters, std::size_t budget_bytes);

  /// The load of folder `name` for converter `converter`. `load` loads it
  /// with the budget's room left for readings that are not the converter's
  /// own; nothing is returned when the converter must load it itself.
  std::shared_ptr<const FolderLoad> take(
      std::size_t converter, const platform::Path& name,
      const std::function<FolderLoad(std::size_t room)>& load);

  /// Converter `converter` takes nothing more.
  void leave(std::size_t converter);

 private:
  struct Entry {
    bool loading = true;
    std::shared_ptr<const FolderLoad> load;  // null: not kept
    std::uint64_t taken = 0;                 // one bit per converter
    std::size_t bytes = 0;
  };

  void mark_taken(std::map<platform::Path, Entry>::iterator entry, std::uint64_t bits);

  const std::uint64_t everyone_;
  const std::size_t budget_;
  std::size_t used_ = 0;
  std::uint64_t left_ = 0;
  std::mutex mutex_;
  std::condition_variable loaded_;
  std::map<platform::Path, Entry> entries_;
};

}  // namespace g2x

#endif  // GAUGE2XML_READER_SHARED_BATCHES_H_
