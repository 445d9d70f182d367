/*
 * Implements file access twice: on the real disk through the system layer's functions, and in
 * memory from a record of folders and files. Both hand out listings and input files behind the
 * same interfaces, so reading code need not know which it has. The in-memory one is filled through
 * add_folder and add_file, and fail_reads makes a file break off at a chosen byte.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {
namespace {

class DiskListing : public FolderListing {
 public:
  explicit DiskListing(DirScanPtr scan) : scan_(std::move(scan)) {}
  std::optional<FolderEntry> next() override {
    FolderEntry entry;
    if (!dir_next(scan_.get(), &entry.name, &entry.is_dir)) return std::nullopt;
    return entry;
  }

 private:
  DirScanPtr scan_;
};

class DiskFile : public InputFile {
 public:
  // Takes over `file`, which must not be null, and closes it when destroyed. The buffering has to
  // be set before any other operation on the stream.
  explicit DiskFile(std::FILE* file) : file_(file) {
    // Batch files are read whole or in large pieces: a stream buffer would
    // only add a copy.
    std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  ~DiskFile() override { std::fclose(file_); }
  std::size_t read(char* bytes, std::size_t size) override {
    return std::fread(bytes, 1, size, file_);
  }
  // A short read alone does not tell the end of the file from an error; the stream's error flag
  // does.
  bool failed() const override { return std::ferror(file_) != 0; }

 private:
  std::FILE* file_;
};

class Disk : public FileSystem {
 public:
  Outcome<std::unique_ptr<FolderListing>> open_folder(const Path& prefix) override {
    Outcome<DirScanPtr> scan = dir_open(prefix);
    if (!scan.ok()) return Outcome<std::unique_ptr<FolderListing>>::failure(scan.error());
    // The pointer is made as the base type at once: going from a DiskListing pointer to the
    // Outcome would take two user-defined conversions, which a return does not allow.
    return std::unique_ptr<FolderListing>(new DiskListing(std::move(scan.value())));
  }
  std::unique_ptr<InputFile> open_input(const Path& path) override {
    std::FILE* file = open_input_file(path);
    if (file == nullptr) return nullptr;
    return std::make_unique<DiskFile>(file);
  }
  Outcome<std::uint64_t> file_size(const Path& path) override {
    // The qualification matters: a bare file_size would find this member and call itself without
    // end.
    return platform::file_size(path);
  }
};

// The folder that holds `path`, without a separator at its end.
Path parent_of(const Path& path) {
  const std::size_t cut = path.find_last_of(kPathSeparator);
  // "a/b" gives "a", and "a" gives the empty path, which ends the climb in add_folder.
  return cut == Path::npos ? Path() : path.substr(0, cut);
}

class MemoryListing : public FolderListing {
 public:
  explicit MemoryListing(std::vector<FolderEntry> entries) : entries_(std::move(entries)) {}
  std::optional<FolderEntry> next() override {
    if (at_ == entries_.size()) return std::nullopt;
    return entries_[at_++];
  }

 private:
  std::vector<FolderEntry> entries_;
  std::size_t at_ = 0;
};

// Holds only a view of the bytes, so the stored file must stay in place and unchanged while this
// is open.
class MemoryFile : public InputFile {
 public:
  // A folder opened as a file has no bytes and fails every read.
  MemoryFile(std::string_view bytes, std::optional<std::size_t> fails_after)
      : bytes_(bytes), fails_after_(fails_after) {}
  std::size_t read(char* out, std::size_t size) override {
    const std::size_t end = std::min(bytes_.size(), fails_after_.value_or(bytes_.size()));
    // The inner minimum keeps the subtraction from going below zero when at_ is past `end`.
    const std::size_t n = std::min(size, end - std::min(end, at_));
    std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
    // The failure shows only when a read wants more than the good bytes. With 10 bytes failing
    // after 4, a read of 8 returns 4 and fails, while a read of exactly 4 succeeds and the next
    // one returns 0 and fails. A limit beyond the file's size is never reached, so that file just
    // ends.
    if (n < size && fails_after_ && at_ >= *fails_after_) failed_ = true;
    return n;
  }
  bool failed() const override { return failed_; }

 private:
  std::string_view bytes_;
  std::optional<std::size_t> fails_after_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace

FileSystem& disk() {
  static Disk real;
  return real;
}

void MemoryFileSystem::add_folder(const Path& path) {
  // Records the parents too, since open_folder finds only folders that are recorded: "a/b" adds
  // "a/b" and "a".
  for (Path folder = path; !folder.empty(); folder = parent_of(folder)) {
    folders_.insert(folder);
  }
}

void MemoryFileSystem::add_file(const Path& path, std::string bytes) {
  add_folder(parent_of(path));
  files_[path].bytes = std::move(bytes);
}

void MemoryFileSystem::fail_reads(const Path& path, std::size_t good) {
  // Creates an empty file when `path` is not there yet. A later add_file replaces the bytes but
  // keeps this limit.
  files_[path].fails_after = good;
}

Outcome<std::unique_ptr<FolderListing>> MemoryFileSystem::open_folder(const Path& prefix) {
  // Folders are looked up without the separator that ends `prefix`.
  const Path folder = prefix.substr(0, prefix.size() - 1);
  if (folders_.count(folder) == 0) {
    return Outcome<std::unique_ptr<FolderListing>>::failure(kMissingFolderError);
  }
  std::vector<FolderEntry> entries;
  for (const Path& path : folders_) {
    // Comparing the parent admits direct children only: for "a/", "a/b" is listed as "b" and
    // "a/b/c" is left out. The entries are copies, so later additions do not change a started
    // listing.
    if (parent_of(path) == folder) entries.push_back({path.substr(prefix.size()), true});
  }
  for (const auto& [path, file] : files_) {
    if (parent_of(path) == folder) entries.push_back({path.substr(prefix.size()), false});
  }
  return std::unique_ptr<FolderListing>(new MemoryListing(std::move(entries)));
}

std::unique_ptr<InputFile> MemoryFileSystem::open_input(const Path& path) {
  if (folders_.count(path) != 0) return std::make_unique<MemoryFile>("", 0);
  auto file = files_.find(path);
  if (file == files_.end()) return nullptr;
  return std::make_unique<MemoryFile>(file->second.bytes, file->second.fails_after);
}

Outcome<std::uint64_t> MemoryFileSystem::file_size(const Path& path) {
  // A folder has size 0 here, and a read limit does not lower a file's reported size.
  if (folders_.count(path) != 0) return std::uint64_t{0};
  auto file = files_.find(path);
  if (file == files_.end()) return Outcome<std::uint64_t>::failure(kMissingFolderError);
  return static_cast<std::uint64_t>(file->second.bytes.size());
}

}  // namespace platform
