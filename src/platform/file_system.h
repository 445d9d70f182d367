// The file system as the program sees it: listing a folder, reading a batch
// file, and writing a document through a temporary file that replaces the
// old one at the end. disk() is the real one, implemented by each system's
// own file (posix.cpp, win32.cpp); tests put an in-memory one in its place.
#ifndef GAUGE2XML_PLATFORM_FILE_SYSTEM_H_
#define GAUGE2XML_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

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

/// A file open for reading. One thread at a time, except read_at().
class InputFile {
 public:
  virtual ~InputFile() = default;
  /// Reads up to `size` bytes into `bytes` and returns how many it read:
  /// fewer at the end of the file or on a failure.
  virtual std::size_t read(char* bytes, std::size_t size) = 0;
  /// read() of the bytes from `at` on. Several threads may call it at once,
  /// each for bytes of its own; read() is not called once it was (where
  /// read() would go on from is the system's).
  virtual std::size_t read_at(std::uint64_t at, char* bytes, std::size_t size) = 0;
  /// Whether a read failed, as opposed to reaching the end.
  virtual bool failed() const = 0;
};

/// A file written from its start: bytes are appended. One thread at a time.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  /// Appends `bytes`; false once any write failed.
  virtual bool append(std::string_view bytes) = 0;
};

/// A closed document opened again to be rewritten in place. One thread at
/// a time.
class RewritableFile {
 public:
  virtual ~RewritableFile() = default;
  /// Reads the `size` bytes at `at`; false when a read failed or the file
  /// ends before them.
  virtual bool read_at(std::uint64_t at, char* bytes, std::size_t size) = 0;
  /// Overwrites the bytes at `at`; false when a write failed.
  virtual bool write_at(std::uint64_t at, std::string_view bytes) = 0;
  /// Closes it; false when a write did not reach the file.
  virtual bool close() = 0;
};

/// A document being written. The bytes go to a temporary file beside the
/// document (or, where none can stand in for it, to the document itself),
/// which commit() puts in the document's place in one step, so that the
/// document is always either the old or the new one. Destroying it before
/// the commit removes the temporary file. One thread at a time.
class DocumentFile : public WritableFile {
 public:
  /// Ends the writes; true when every write reached the file.
  virtual bool close() = 0;
  /// Whether a write or the close failed for lack of space (a full disk or
  /// quota): space that files written beside this one may have taken.
  virtual bool out_of_space() const { return false; }
  /// The closed file's size, from its folder entry.
  virtual Outcome<std::uint64_t> size() = 0;
  /// Opens the closed file to be rewritten in place; the system's error
  /// number when it cannot be opened.
  virtual Outcome<std::unique_ptr<RewritableFile>> reopen() = 0;
  /// Puts the closed file in the document's place. False, with the
  /// temporary file removed and the old document untouched, when that fails.
  virtual bool commit() = 0;
  /// Removes the temporary file; the old document stays. Nothing after a
  /// commit.
  virtual void discard() = 0;
};

/// How opening a document for writing ended.
enum class OutputOpen {
  kOpened,
  kCannotOpen,   // the document cannot be written: an existing one is left alone
  kCannotWrite,  // nothing can be written beside it now (an I/O error, a size limit)
  kOutOfSpace,   // nor for lack of space: the disk or quota is full
  kShortOfResources,  // the process ran out of descriptors or memory
};

/// How opening a document ended; the document only when it opened.
struct OpenedDocument {
  OutputOpen result = OutputOpen::kCannotOpen;
  std::unique_ptr<DocumentFile> file;
};

/// The file system. Safe from several threads.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Starts listing the folder `prefix`, which ends in the separator.
  virtual Outcome<std::unique_ptr<FolderListing>> open_folder(const Path& prefix) = 0;
  /// Opens a batch file for reading; the system's error number when it
  /// cannot be opened or is neither a regular file nor a folder (which is
  /// opened, and fails its reads).
  virtual Outcome<std::unique_ptr<InputFile>> open_input(const Path& path) = 0;
  /// The size of a file from its folder entry, all 64 bits.
  virtual Outcome<std::uint64_t> file_size(const Path& path) = 0;
  /// Opens the document `file_name` (ASCII) in `folder`, which is created
  /// with its parents when missing. Temporary files that a stopped run left
  /// beside the document are removed; live ones of this process are not.
  /// Safe from several threads for different documents.
  virtual OpenedDocument open_document(const Path& folder, std::string_view file_name) = 0;
  /// The full form of a folder's path, to name it to the person at the
  /// console.
  virtual Path full_path(const Path& path) = 0;
};

/// The real file system. Lives as long as the process.
FileSystem& disk();

}  // namespace platform

#endif  // GAUGE2XML_PLATFORM_FILE_SYSTEM_H_
