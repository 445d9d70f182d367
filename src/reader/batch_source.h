// Where a converter's batch folders come from: loaded by the converter
// itself, or shared with the converters running beside it. The rules for
// which readings are kept and what memory they hold live here.
#ifndef GAUGE2XML_READER_BATCH_SOURCE_H_
#define GAUGE2XML_READER_BATCH_SOURCE_H_

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/platform.h"
#include "reader/batch_folders.h"
#include "reader/shared_batches.h"

namespace g2x {

/// Whether a probe type belongs to the converter's family.
using ProbeFilter = bool (*)(std::string_view probe_type);

/// A loaded batch folder, and the memory the converter holds for it until
/// this goes.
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
};

/// A converter running alone: every folder loaded by itself from `files`,
/// which must outlive this source.
class OwnBatches : public BatchSource {
 public:
  OwnBatches(platform::FileSystem& files, ProbeFilter accepts)
      : files_(files), accepts_(accepts) {}
  HeldFolder load_batch_texts(const platform::Path& prefix,
                              const platform::Path& name) override;

 private:
  platform::FileSystem& files_;
  ProbeFilter accepts_;
};

/// Converter `converter` of several side by side: a folder's load from
/// `files` is shared through `shared`, both of which must outlive this
/// source, and a batch of the converter's own family is held under the
/// budget of `shared`.
class SharedBatchSource : public BatchSource {
 public:
  SharedBatchSource(platform::FileSystem& files, SharedBatches& shared, std::size_t converter,
                    ProbeFilter accepts)
      : files_(files), shared_(shared), converter_(converter), accepts_(accepts) {}
  HeldFolder load_batch_texts(const platform::Path& prefix,
                              const platform::Path& name) override;

 private:
  platform::FileSystem& files_;
  SharedBatches& shared_;
  std::size_t converter_;
  ProbeFilter accepts_;
};

}  // namespace g2x

#endif  // GAUGE2XML_READER_BATCH_SOURCE_H_
