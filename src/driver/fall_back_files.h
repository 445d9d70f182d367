// The file system as a converter running beside others sees it.
#ifndef GAUGE2XML_DRIVER_FALL_BACK_FILES_H_
#define GAUGE2XML_DRIVER_FALL_BACK_FILES_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/file_system.h"
#include "platform/platform.h"

namespace g2x {

/// Thrown where converters beside each other run short of memory,
/// descriptors or space, which they may not be alone: the run then lets go
/// of what they hold and runs them again one after another.
struct ShortBesideOthers {};

/// Forwards to `files`, but where the process runs short of descriptors or
/// memory, or a document's disk of space, it throws ShortBesideOthers
/// instead of giving the failure: beside others a converter may meet a
/// shortage it would not meet alone (the documents written beside its own
/// take space too), and must not report it as a missing or unwritable file.
/// `files` must outlive this. Safe from several threads as `files` is.
class FallBackOnShortage : public platform::FileSystem {
 public:
  explicit FallBackOnShortage(platform::FileSystem& files) : files_(files) {}

  platform::Outcome<std::unique_ptr<platform::FolderListing>> open_folder(
      const platform::Path& prefix) override;
  platform::Outcome<std::unique_ptr<platform::InputFile>> open_input(
      const platform::Path& path) override;
  platform::Outcome<std::uint64_t> file_size(const platform::Path& path) override;
  platform::OpenedDocument open_document(const platform::Path& folder,
                                         std::string_view file_name) override;
  platform::Path full_path(const platform::Path& path) override {
    return files_.full_path(path);
  }

 private:
  platform::FileSystem& files_;
};

}  // namespace g2x

#endif  // GAUGE2XML_DRIVER_FALL_BACK_FILES_H_
