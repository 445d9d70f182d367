// The file system as the readers see it: listing a folder and reading a
// batch file. disk() is the real one; MemoryFileSystem stands in for it in
// tests, so a whole converter run can go over an in-memory root.
#ifndef GAUGE2XML_PLATFORM_FILE_SYSTEM_H_
#define GAUGE2XML_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/platform.h"

namespace platform {

/// One entry of a folder listing.
struct FolderEntry {
  Path name;
  bool is_dir;  // links followed
};

/// A folder whose listing has started. One thread at a time.
class FolderListing {
 public:
  virtual ~FolderListing() = default;
  /// The next entry; nothing once none is left.
  virtual std::optional<FolderEntry> next() = 0;
};

/// A file open for reading. One thread at a time.
class InputFile {
 public:
  virtual ~InputFile() = default;
  /// Reads up to `size` bytes into `bytes` and returns how many it read:
  /// fewer at the end of the file or on a failure.
  virtual std::size_t read(char* bytes, std::size_t size) = 0;
  /// Whether a read failed, as opposed to reaching the end.
  virtual bool failed() const = 0;
};

/// The reading side of the file system. Safe from several threads.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Starts listing the folder `prefix`, which ends in the separator.
  virtual Outcome<std::unique_ptr<FolderListing>> open_folder(const Path& prefix) = 0;
  /// Opens a batch file for reading; nothing when it cannot be opened or is
  /// neither a regular file nor a folder (which is opened, and fails its
  /// reads).
  virtual std::unique_ptr<InputFile> open_input(const Path& path) = 0;
  /// The size of a file from its folder entry, all 64 bits.
  virtual Outcome<std::uint64_t> file_size(const Path& path) = 0;
};

/// The real file system. Lives as long as the process.
FileSystem& disk();

/// A file system held in memory: folders and files added by path, with the
/// system's separator. A missing folder or file gives the error number of a
/// missing folder. Safe from several threads once filled.
class MemoryFileSystem : public FileSystem {
 public:
  /// Adds a folder (and the folders above it).
  void add_folder(const Path& path);
  /// Adds a file with its bytes (and the folders above it).
  void add_file(const Path& path, std::string bytes);
  /// Makes every read of the file at `path` fail after its first `good` bytes.
  void fail_reads(const Path& path, std::size_t good);

  Outcome<std::unique_ptr<FolderListing>> open_folder(const Path& prefix) override;
  std::unique_ptr<InputFile> open_input(const Path& path) override;
  Outcome<std::uint64_t> file_size(const Path& path) override;

 private:
  struct File {
    std::string bytes;
    std::optional<std::size_t> fails_after;
  };
  std::set<Path> folders_;
  std::map<Path, File> files_;
};

}  // namespace platform

#endif  // GAUGE2XML_PLATFORM_FILE_SYSTEM_H_
