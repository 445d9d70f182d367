// A file system held in memory, for tests and the fuzz harnesses: a whole
// converter run can go from an in-memory root to in-memory documents.
#ifndef GAUGE2XML_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
#define GAUGE2XML_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/platform.h"

namespace platform {

/// A file system held in memory: folders and files added by path, with the
/// system's separator. A missing folder or file gives the error number of a
/// missing folder. A document cannot be opened where a file stands in place
/// of its folder or a folder in place of the document; a committed document
/// becomes a file. Safe from several threads, as long as no file is
/// replaced while it is being read.
class MemoryFileSystem : public FileSystem {
 public:
  /// Adds a folder (and the folders above it).
  void add_folder(const Path& path);
  /// Adds a file with its bytes (and the folders above it).
  void add_file(const Path& path, std::string bytes);
  /// Makes every read of the file at `path` fail after its first `good` bytes.
  void fail_reads(const Path& path, std::size_t good);
  /// Makes every document written to `path` fail its writes after its
  /// first `good` bytes.
  void fail_writes(const Path& path, std::size_t good);
  /// Makes every open of `path` (a folder listed, a file read, a document
  /// written) fail with the system's error number `error`.
  void fail_opens(const Path& path, int error);
  /// Lets at most `most` listings, files and documents be open at once, as
  /// a descriptor limit does: an open beyond them fails as a full
  /// descriptor table. A document counts from its open to its close.
  void limit_open_files(std::size_t most);
  /// Passes every document opened from here on through `wrap`, which may
  /// put a ForwardingDocument of its own in front of it. Before any open.
  void wrap_documents(
      std::function<std::unique_ptr<DocumentFile>(std::unique_ptr<DocumentFile>)> wrap) {
    wrap_ = std::move(wrap);
  }
  /// The bytes of the file at `path`; nothing when there is none.
  std::optional<std::string> file_bytes(const Path& path) const;

  Outcome<std::unique_ptr<FolderListing>> open_folder(const Path& prefix) override;
  Outcome<std::unique_ptr<InputFile>> open_input(const Path& path) override;
  Outcome<std::uint64_t> file_size(const Path& path) override;
  OpenedDocument open_document(const Path& folder, std::string_view file_name) override;
  /// The path as given: paths in memory have no working folder.
  Path full_path(const Path& path) override { return path; }

 private:
  friend class MemoryDocument;

  struct File {
    std::string bytes;
    std::optional<std::size_t> fails_after;
  };
  mutable std::mutex mutex_;  // guards the two maps, not the bytes of a file
  std::set<Path> folders_;
  std::map<Path, File> files_;
  std::map<Path, std::size_t> write_limits_;
  std::map<Path, int> open_errors_;
  std::optional<std::size_t> open_limit_;
  std::function<std::unique_ptr<DocumentFile>(std::unique_ptr<DocumentFile>)> wrap_;
  std::size_t open_count_ = 0;

  // Counts one more open file; false at the limit.
  bool count_open();
  // A token that counts one open file until it is let go.
  std::function<void()> open_token();
};

/// A document that passes every call on to `file`: a test overrides the
/// calls it changes.
class ForwardingDocument : public DocumentFile {
 public:
  explicit ForwardingDocument(std::unique_ptr<DocumentFile> file) : file_(std::move(file)) {}
  bool append(std::string_view bytes) override { return file_->append(bytes); }
  bool close() override { return file_->close(); }
  bool out_of_space() const override { return file_->out_of_space(); }
  Outcome<std::uint64_t> size() override { return file_->size(); }
  Outcome<std::unique_ptr<RewritableFile>> reopen() override { return file_->reopen(); }
  bool commit() override { return file_->commit(); }
  void discard() override { file_->discard(); }

 private:
  std::unique_ptr<DocumentFile> file_;
};

}  // namespace platform

#endif  // GAUGE2XML_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
