// Where a converter's batch folders come from: loaded by the converter
// itself, or shared with the converters running beside it. The rules for
// which readings are kept and what memory they hold live here.
#ifndef GAUGE2XML_READER_BATCH_SOURCE_H_
#define GAUGE2XML_READER_BATCH_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "reader/batch_folders.h"
#include "reader/shared_batches.h"

namespace g2x {

/// Whether a probe type belongs to the converter's family.
using ProbeFilter = bool (*)(std::string_view probe_type);

/// A loaded batch folder, and the memory the converter holds for what it
/// builds from it until this goes (the texts' own memory goes with the
/// load).
struct HeldFolder {
  std::shared_ptr<const FolderLoad> load;
  MemoryReservation memory;
};

/// One converter's way to its batch folders. Used by that converter's
/// thread only.
class BatchSource {
 public:
  virtual ~BatchSource() = default;
  /// Loads batch folder `name` of the root `prefix`: header, readings and
  /// statistics, stopping at the first failure. The readings of another
  /// family's batch are only read through unless they are kept for the
  /// converters beside this one.
  virtual HeldFolder load_batch_texts(const platform::Path& prefix,
                                      const platform::Path& name) = 0;
  /// The bytes batch folder `name` holds, looked up without loading it (or
  /// those its load holds, where it is loaded already); none where a size
  /// cannot be looked up.
  virtual std::optional<std::uint64_t> folder_size(const platform::Path& prefix,
                                                   const platform::Path& name) = 0;
  /// Counts `bytes` that a batch rendered ahead of its turn holds until
  /// then, if they fit the memory budget now; nothing where they do not.
  /// Alone there is no budget: nothing is counted, and they fit. Safe from
  /// any thread while the source lives.
  virtual std::optional<MemoryReservation> try_hold(std::size_t /*bytes*/) noexcept {
    return MemoryReservation();
  }
  /// Whether the converter's turn has come (alone, it always has): until
  /// then it runs ahead of the converter in turn anyway.
  virtual bool in_turn() { return true; }
};

/// A converter running alone: every folder loaded by itself from `files`,
/// which must outlive this source.
class OwnBatches : public BatchSource {
 public:
  OwnBatches(platform::FileSystem& files, ProbeFilter accepts)
      : files_(files), accepts_(accepts) {}
  HeldFolder load_batch_texts(const platform::Path& prefix,
                              const platform::Path& name) override;
  std::optional<std::uint64_t> folder_size(const platform::Path& prefix,
                                           const platform::Path& name) override {
    return batch_folder_size(files_, prefix, name);
  }

 private:
  platform::FileSystem& files_;
  ProbeFilter accepts_;
};

/// Converter `converter` of several side by side: a folder's load from
/// `files` is shared through `shared`, both of which must outlive this
/// source. Every text it loads, and what it builds from a batch of its own
/// family, is counted under the budget of its keeper; another family's
/// readings are kept only where they fit that budget at once. Throws
/// RunAgainAlone where it must stop beside the others.
class SharedBatchSource : public BatchSource {
 public:
  SharedBatchSource(platform::FileSystem& files, SharedBatches& shared, std::size_t converter,
                    ProbeFilter accepts)
      : files_(files), shared_(shared), converter_(converter), accepts_(accepts) {}
  HeldFolder load_batch_texts(const platform::Path& prefix,
                              const platform::Path& name) override;
  std::optional<std::uint64_t> folder_size(const platform::Path& prefix,
                                           const platform::Path& name) override;
  std::optional<MemoryReservation> try_hold(std::size_t bytes) noexcept override;
  bool in_turn() override;

 private:
  CountedLoad load_counted(const platform::Path& prefix, const platform::Path& name);
  // Counts a text before it is read: whether it is kept.
  bool count_text(BatchFile file, std::string_view header, std::uint64_t size,
                  MemoryReservation& memory);

  platform::FileSystem& files_;
  SharedBatches& shared_;
  std::size_t converter_;
  ProbeFilter accepts_;
};

}  // namespace g2x

#endif  // GAUGE2XML_READER_BATCH_SOURCE_H_
