/*
 * Keeps folders and file bytes in containers behind one mutex and hands out handles that work on
 * them. An open checks the planned failures first, then whether the path exists, then the
 * open-file limit. Each handle carries a token that gives its place in the count back when the
 * handle is closed or destroyed. Input files look straight into the stored bytes, while a document
 * gathers its own text, which reaches the stored files only at commit. The mutex is not recursive,
 * so helpers that lock it must be called without it held.
 */
#include "memory_file_system.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The folder that holds `path`, without a separator at its end.
Path parent_of(const Path& path) {
  const std::size_t cut = path.find_last_of(kPathSeparator);
  return cut == Path::npos ? Path() : path.substr(0, cut);
}

// Lets go of one counted open file when it goes, or when it is closed.
class OpenFile {
 public:
  explicit OpenFile(std::function<void()> close) : close_(std::move(close)) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { close(); }
  void close() {
    // Emptying close_ before the call makes it run once: a document closed by hand and then
    // destroyed lowers the count by one, not two.
    if (close_) std::exchange(close_, nullptr)();
  }

 private:
  std::function<void()> close_;
};

class MemoryListing : public FolderListing {
 public:
  MemoryListing(std::vector<FolderEntry> entries, std::function<void()> close)
      : entries_(std::move(entries)), open_(std::move(close)) {}
  std::optional<FolderEntry> next() override {
    if (at_ == entries_.size()) return std::nullopt;
    return entries_[at_++];
  }

 private:
  std::vector<FolderEntry> entries_;
  std::size_t at_ = 0;
  OpenFile open_;
};

class MemoryFile : public InputFile {
 public:
  // A folder opened as a file has no bytes and fails every read.
  MemoryFile(std::string_view bytes, std::optional<std::size_t> fails_after,
             std::function<void()> close)
      : bytes_(bytes), fails_after_(fails_after), open_(std::move(close)) {}
  std::size_t read(char* out, std::size_t size) override {
    const std::size_t n = read_at(at_, out, size);
    at_ += n;
    return n;
  }
  std::size_t read_at(std::uint64_t at, char* out, std::size_t size) override {
    // Reading stops at the planned failure or at the end of the bytes, whichever comes first. With
    // 10 bytes failing after 5, a read of 4 at offset 3 gives 2 bytes and sets failed_. A failure
    // planned at 20 is never reached, so reads there just end short, as at any end of file.
    const std::size_t end = std::min(bytes_.size(), fails_after_.value_or(bytes_.size()));
    const std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(at, end));
    const std::size_t n = std::min(size, end - from);
    std::memcpy(out, bytes_.data() + from, n);
    if (n < size && fails_after_ && from + n >= *fails_after_) failed_ = true;
    return n;
  }
  bool failed() const override { return failed_; }

 private:
  // A view into the string stored in files_. Map entries stay put when others are added, but
  // replacing this file's bytes would leave the view dangling.
  std::string_view bytes_;
  std::optional<std::size_t> fails_after_;
  std::size_t at_ = 0;
  // Atomic because pieces of one file may be read through read_at on several threads. Once set it
  // stays set.
  std::atomic<bool> failed_{false};
  OpenFile open_;
};

class MemoryRewritable : public RewritableFile {
 public:
  explicit MemoryRewritable(std::string& bytes) : bytes_(bytes) {}
  bool read_at(std::uint64_t at, char* out, std::size_t size) override {
    // Comparing the offset first keeps the unsigned subtraction from wrapping. A read must fit
    // whole: 3 bytes at offset 8 of 10 are refused and nothing is copied.
    if (at > bytes_.size() || bytes_.size() - at < size) return false;
    std::memcpy(out, bytes_.data() + at, size);
    return true;
  }
  bool write_at(std::uint64_t at, std::string_view bytes) override {
    if (at > bytes_.size()) return false;
    // Overwrites what lies under the new bytes and grows the text by the rest: 5 bytes at offset 8
    // of 10 replace 2 and leave 13. An offset equal to the size appends.
    bytes_.replace(static_cast<std::size_t>(at), std::min(bytes.size(), bytes_.size() - at),
                   bytes);
    return true;
  }
  bool close() override { return true; }

 private:
  // Refers to the document's own text, so the document must outlive this object.
  std::string& bytes_;
};

}  // namespace

// A document held in memory until its commit makes it a file.
class MemoryDocument : public DocumentFile {
 public:
  MemoryDocument(MemoryFileSystem& files, Path path, std::optional<std::size_t> write_limit,
                 std::function<void()> close)
      : files_(files), path_(std::move(path)), write_limit_(write_limit), open_(std::move(close)) {}

  bool append(std::string_view bytes) override {
    if (write_limit_ && bytes_.size() + bytes.size() > *write_limit_) {
      // Keeps the part that still fits, as a disk filling up would: with a limit of 5 and 3 bytes
      // held, appending 4 stores 2 and fails. The inner min stops the subtraction from wrapping
      // when a rewrite has already grown the text past the limit.
      bytes_.append(bytes.substr(0, *write_limit_ - std::min(*write_limit_, bytes_.size())));
      failed_ = true;
    }
    if (!failed_) bytes_.append(bytes);
    return !failed_;
  }
  bool close() override {
    open_.close();
    return !failed_;
  }
  Outcome<std::uint64_t> size() override { return static_cast<std::uint64_t>(bytes_.size()); }
  Outcome<std::unique_ptr<RewritableFile>> reopen() override {
    return std::unique_ptr<RewritableFile>(new MemoryRewritable(bytes_));
  }
  bool commit() override {
    const std::lock_guard<std::mutex> lock(files_.mutex_);
    // Replaces only the bytes, so a read failure planned for this path stays in force.
    files_.files_[path_].bytes = std::move(bytes_);
    return true;
  }
  void discard() override { bytes_.clear(); }

 private:
  MemoryFileSystem& files_;
  const Path path_;
  const std::optional<std::size_t> write_limit_;
  std::string bytes_;
  bool failed_ = false;
  OpenFile open_;
};

void MemoryFileSystem::add_folder(const Path& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Climbs until no parent is left: "root/B1" adds itself and then "root". The empty path is never
  // stored.
  for (Path folder = path; !folder.empty(); folder = parent_of(folder)) {
    folders_.insert(folder);
  }
}

void MemoryFileSystem::add_file(const Path& path, std::string bytes) {
  // Called before the lock is taken, since add_folder locks the same mutex.
  add_folder(parent_of(path));
  const std::lock_guard<std::mutex> lock(mutex_);
  files_[path].bytes = std::move(bytes);
}

void MemoryFileSystem::fail_reads(const Path& path, std::size_t good) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Creates an empty file entry when the path has none yet; adding the bytes later keeps the
  // planned failure.
  files_[path].fails_after = good;
}

void MemoryFileSystem::fail_writes(const Path& path, std::size_t good) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Looked up when a document is opened, so a limit set later does not touch one already open.
  write_limits_[path] = good;
}

void MemoryFileSystem::fail_opens(const Path& path, int error) {
  const std::lock_guard<std::mutex> lock(mutex_);
  open_errors_[path] = error;
}

void MemoryFileSystem::limit_open_files(std::size_t most) {
  const std::lock_guard<std::mutex> lock(mutex_);
  open_limit_ = most;
}

bool MemoryFileSystem::count_open() {
  // The caller must hold mutex_. With a limit of 2, the third open is refused until an earlier
  // handle lets go.
  if (open_limit_ && open_count_ >= *open_limit_) return false;
  ++open_count_;
  return true;
}

std::function<void()> MemoryFileSystem::open_token() {
  // The token takes the lock itself, so no handle may be let go while mutex_ is held. It also
  // points at this object, which must outlive its handles.
  return [this] {
    const std::lock_guard<std::mutex> lock(mutex_);
    --open_count_;
  };
}

std::optional<std::string> MemoryFileSystem::file_bytes(const Path& path) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto file = files_.find(path);
  if (file == files_.end()) return std::nullopt;
  return file->second.bytes;
}

Outcome<std::unique_ptr<FolderListing>> MemoryFileSystem::open_folder(const Path& prefix) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The prefix ends with a separator: "root/" looks up "root", and cutting the prefix's length
  // from "root/B1" leaves the name "B1".
  const Path folder = prefix.substr(0, prefix.size() - 1);
  if (auto refused = open_errors_.find(folder); refused != open_errors_.end()) {
    return Outcome<std::unique_ptr<FolderListing>>::failure(refused->second);
  }
  if (folders_.count(folder) == 0) {
    return Outcome<std::unique_ptr<FolderListing>>::failure(kMissingFolderError);
  }
  // Counted only after the other checks have passed, so a refused open uses up no place.
  if (!count_open()) return Outcome<std::unique_ptr<FolderListing>>::failure(kTooManyOpenFiles);
  std::vector<FolderEntry> entries;
  for (const Path& path : folders_) {
    if (parent_of(path) == folder) entries.push_back({path.substr(prefix.size()), true});
  }
  for (const auto& [path, file] : files_) {
    if (parent_of(path) == folder) entries.push_back({path.substr(prefix.size()), false});
  }
  // The listing owns a snapshot, folders first and then files; later additions do not show in it.
  return std::unique_ptr<FolderListing>(new MemoryListing(std::move(entries), open_token()));
}

Outcome<std::unique_ptr<InputFile>> MemoryFileSystem::open_input(const Path& path) {
  using Opened = Outcome<std::unique_ptr<InputFile>>;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (auto refused = open_errors_.find(path); refused != open_errors_.end()) {
    return Opened::failure(refused->second);
  }
  const bool folder = folders_.count(path) != 0;
  auto file = files_.find(path);
  if (!folder && file == files_.end()) return Opened::failure(kMissingFolderError);
  if (!count_open()) return Opened::failure(kTooManyOpenFiles);
  if (folder) return std::unique_ptr<InputFile>(new MemoryFile("", 0, open_token()));
  return std::unique_ptr<InputFile>(
      new MemoryFile(file->second.bytes, file->second.fails_after, open_token()));
}

Outcome<std::uint64_t> MemoryFileSystem::file_size(const Path& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Sizes ignore planned failures and the open limit: a file that fails its reads still reports
  // its full size.
  if (folders_.count(path) != 0) return std::uint64_t{0};
  auto file = files_.find(path);
  if (file == files_.end()) return Outcome<std::uint64_t>::failure(kMissingFolderError);
  return static_cast<std::uint64_t>(file->second.bytes.size());
}

OpenedDocument MemoryFileSystem::open_document(const Path& folder, std::string_view file_name) {
  Path path = folder;
  path.push_back(kPathSeparator);
  path += path_from_ascii(file_name);
  std::optional<std::size_t> write_limit;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Looks at every level above, because a file standing anywhere along the path blocks the
    // folders below it.
    for (Path above = folder; !above.empty(); above = parent_of(above)) {
      if (files_.count(above) != 0) return {};
    }
    if (folders_.count(path) != 0) return {};
    if (auto refused = open_errors_.find(path); refused != open_errors_.end()) {
      const OutputOpen result = is_resource_shortage(refused->second)
                                     ? OutputOpen::kShortOfResources
                                     : OutputOpen::kCannotOpen;
      return {result, nullptr};
    }
    if (auto limit = write_limits_.find(path); limit != write_limits_.end()) {
      write_limit = limit->second;
    }
    if (!count_open()) return {OutputOpen::kShortOfResources, nullptr};
  }
  // Runs after the block has released the lock, which add_folder takes again, and only once the
  // open is granted, so a refused document leaves no new folders.
  add_folder(folder);
  std::unique_ptr<DocumentFile> document =
      std::make_unique<MemoryDocument>(*this, path, write_limit, open_token());
  if (wrap_) document = wrap_(std::move(document));
  return {OutputOpen::kOpened, std::move(document)};
}

}  // namespace platform
