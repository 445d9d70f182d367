// POSIX implementation of the platform layer.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/temp_files.h"

namespace platform {

Path path_from_ascii(std::string_view ascii) { return Path(ascii); }

bool is_resource_shortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

std::optional<std::string> wide_to_narrow(const Path& wide) { return wide; }

std::string display_path(const Path& path) { return path; }

namespace {

class StandardError : public Console {
 public:
  void write(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
};

}  // namespace

Console& standard_error() {
  static StandardError console;
  return console;
}

std::optional<Path> application_data_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return Path(data_home);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::nullopt;
  return std::string(home) + "/.local/share";
}

// ---- process ---------------------------------------------------------------

namespace {

// A stop signal may arrive on any thread while another creates a temporary
// file. The handler raises `g_stopping` and waits for the creations under
// way; a creation that starts after that makes no file. Creating threads
// hold the stop signals back meanwhile, so the handler never waits on its
// own thread, and a creation waits for nothing that the thread the handler
// interrupted may hold (no allocation, only the slots' lock, which is never
// held where a handler can run).
std::atomic<bool> g_stopping{false};
std::atomic<int> g_creating{0};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The first stop signal, which removes the files and ends the run, and when
// its removal began (monotonic nanoseconds; 0 before). A later stop, on any
// thread, waits its turn: it ends the run at once only where the removal
// has taken longer than kRemovalPatience (a hanging network file system).
std::atomic<int> g_first_stop{0};
std::atomic<std::int64_t> g_removal_began{0};
constexpr std::int64_t kRemovalPatience = 1000000000;

sigset_t stop_signal_set() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal_number : kStopSignals) sigaddset(&stops, signal_number);
  return stops;
}

int unlink_file(const char* path) { return unlink(path); }

std::int64_t monotonic_nanoseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Ends the process by `signal_number`'s default action.
[[noreturn]] void end_by(int signal_number) {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal_number, &plain, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

void remove_temp_files_and_stop(int signal_number) {
  int none = 0;
  if (!g_first_stop.compare_exchange_strong(none, signal_number)) {
    const std::int64_t began = g_removal_began.load();
    if (began != 0 && monotonic_nanoseconds() - began > kRemovalPatience) end_by(signal_number);
    return;
  }
  g_removal_began = std::max<std::int64_t>(monotonic_nanoseconds(), 1);
  g_stopping = true;
  // A later stop may interrupt this thread too, and then waits its turn
  // unless the removal hangs.
  const sigset_t stops = stop_signal_set();
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  const struct timespec pause {0, 1000000};
  while (g_creating.load() != 0) nanosleep(&pause, nullptr);
  temp_files::remove_all(unlink_file);
  end_by(signal_number);
}

// Opens the null device on each of descriptors 0, 1 and 2 that is closed,
// lowest first, so that each open takes the number that is free.
void fill_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

// Blocks the stop signals on this thread and counts a creation under way
// for as long as it lives.
class CreationSection {
 public:
  CreationSection() { ++g_creating; }
  ~CreationSection() { --g_creating; }
  CreationSection(const CreationSection&) = delete;
  CreationSection& operator=(const CreationSection&) = delete;

  /// False once a stop began: nothing may be created then.
  bool allowed() const { return !g_stopping.load(); }

 private:
  temp_files::StopSignalsHeld held_;
};

void* run_work(void* work) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(work));
  (*owned)();
  return nullptr;
}

// A thread on a stack of its own mapping, unmapped once joined: the C
// library keeps the stacks of its own threads for reuse, so a pool let go
// would keep its address space for the rest of the run, which a run under
// an address-space limit then lacks.
class PosixThread : public Thread {
 public:
  // Maps `bytes` of stack (a multiple of the page size) and a guard page
  // below them; mapped() says whether that worked.
  PosixThread(std::size_t bytes, std::size_t guard) : bytes_(bytes + guard) {
    void* mapping = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    stack_ = mapping;
    if (mprotect(stack_, guard, PROT_NONE) != 0) unmap();
  }
  PosixThread(const PosixThread&) = delete;
  PosixThread& operator=(const PosixThread&) = delete;
  ~PosixThread() override {
    join();
    unmap();
  }

  bool mapped() const { return stack_ != nullptr; }

  // Runs `work` (freed by the thread) on the stack above the guard page.
  bool start(std::unique_ptr<std::function<void()>>& work, std::size_t guard) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstack(&attributes, static_cast<char*>(stack_) + guard, bytes_ - guard);
    running_ = pthread_create(&id_, &attributes, run_work, work.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (running_) work.release();
    return running_;
  }

  void join() override {
    if (!running_) return;
    pthread_join(id_, nullptr);
    running_ = false;
  }

 private:
  void unmap() {
    if (stack_ != nullptr) munmap(stack_, bytes_);
    stack_ = nullptr;
  }

  const std::size_t bytes_;
  void* stack_ = nullptr;
  pthread_t id_{};
  bool running_ = false;
};

}  // namespace

std::unique_ptr<Thread> start_thread(std::function<void()> work, std::size_t stack_bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t least = PTHREAD_STACK_MIN;
  const std::size_t bytes = (std::max(stack_bytes, least) + page - 1) / page * page;
  try {
    auto thread = std::make_unique<PosixThread>(bytes, page);
    if (!thread->mapped()) return nullptr;
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    if (!thread->start(owned, page)) return nullptr;
    return thread;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

temp_files::StopSignalsHeld::StopSignalsHeld() {
  const sigset_t stops = stop_signal_set();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (!sigismember(&before, kStopSignals[i])) held_ |= 1u << i;
  }
}

// Lets go only of what this one held back: an outer hold keeps its own.
temp_files::StopSignalsHeld::~StopSignalsHeld() {
  sigset_t release;
  sigemptyset(&release);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (held_ & (1u << i)) sigaddset(&release, kStopSignals[i]);
  }
  pthread_sigmask(SIG_UNBLOCK, &release, nullptr);
}

unsigned usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

void start_process() {
  fill_standard_descriptors();
  // A terminal keeps its line buffering.
  if (isatty(STDOUT_FILENO) == 0) buffer_standard_output();
#ifdef __GLIBC__
  // Each further allocator arena reserves 64 MiB of address space, which a
  // limited run cannot spare; one arena serves every converter thread.
  mallopt(M_ARENA_MAX, 1);
#endif
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  // Over a file-size limit a write fails as on a full disk instead.
  sigaction(SIGXFSZ, &ignore, nullptr);
  struct sigaction cleanup {};
  cleanup.sa_handler = remove_temp_files_and_stop;
  // A later stop's handler returns: what it interrupted goes on.
  cleanup.sa_flags = SA_RESTART;
  sigemptyset(&cleanup.sa_mask);
  for (int signal_number : kStopSignals) sigaddset(&cleanup.sa_mask, signal_number);
  for (int signal_number : kStopSignals) {
    struct sigaction current {};
    // A signal the caller chose to ignore stays ignored (nohup, a
    // background shell job).
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal_number, &cleanup, nullptr);
  }
}

// ---- files -----------------------------------------------------------------

namespace {

Outcome<std::uint64_t> stat_size(const Path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return Outcome<std::uint64_t>::failure(errno);
  return static_cast<std::uint64_t>(info.st_size);
}

// How much a run of reads or writes moved, and whether it ended on a failure.
struct Moved {
  std::size_t bytes = 0;
  bool failed = false;
};

// Repeats `step` (a read or write of the bytes from an offset on) until
// `size` bytes are moved, the file ends or a call fails: one call moves at
// most about 2 GiB.
template <typename Step>
Moved move_all(std::size_t size, Step step) {
  Moved moved;
  while (moved.bytes < size) {
    const ssize_t n = step(moved.bytes);
    if (n > 0) {
      moved.bytes += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      moved.failed = n < 0;
      break;
    }
  }
  return moved;
}

// As open, but a FIFO is not waited for: one that no process reads cannot
// be opened for writing (ENXIO). Its reads and writes then block as usual.
Outcome<int> open_descriptor(const Path& path, int flags) {
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return Outcome<int>::failure(errno);
  const int status = fcntl(fd, F_GETFL);
  if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    const int error = errno;
    close(fd);
    return Outcome<int>::failure(error);
  }
  return fd;
}

class PosixListing final : public FolderListing {
 public:
  PosixListing(DIR* dir, Path prefix) : dir_(dir), prefix_(std::move(prefix)) {}
  ~PosixListing() override { closedir(dir_); }
  PosixListing(const PosixListing&) = delete;
  PosixListing& operator=(const PosixListing&) = delete;

  std::optional<FolderEntry> next() override {
    dirent* entry = readdir(dir_);
    if (entry == nullptr) return std::nullopt;
    FolderEntry next{entry->d_name, false};
    // The listing's own type decides a folder or a plain entry; only a link
    // or an unknown type goes to stat. Where stat fails (a root that can be
    // listed but not searched) the listing's type decides, as on Windows.
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
      next.is_dir = entry->d_type == DT_DIR;
      return next;
    }
    struct stat info;
    if (stat((prefix_ + next.name).c_str(), &info) == 0) {
      next.is_dir = S_ISDIR(info.st_mode);
    } else {
      next.is_dir = entry->d_type == DT_DIR;
    }
    return next;
  }

 private:
  DIR* const dir_;
  const Path prefix_;
};

class PosixInput final : public InputFile {
 public:
  explicit PosixInput(int fd) : fd_(fd) {}
  ~PosixInput() override { close(fd_); }
  PosixInput(const PosixInput&) = delete;
  PosixInput& operator=(const PosixInput&) = delete;

  std::size_t read(char* bytes, std::size_t size) override {
    const Moved moved =
        move_all(size, [&](std::size_t at) { return ::read(fd_, bytes + at, size - at); });
    if (moved.failed) failed_ = true;
    return moved.bytes;
  }
  std::size_t read_at(std::uint64_t at, char* bytes, std::size_t size) override {
    const Moved moved = move_all(size, [&](std::size_t done) {
      return ::pread(fd_, bytes + done, size - done, static_cast<off_t>(at + done));
    });
    if (moved.failed) failed_ = true;
    return moved.bytes;
  }
  bool failed() const override { return failed_; }

 private:
  const int fd_;
  std::atomic<bool> failed_{false};
};

class PosixRewritable final : public RewritableFile {
 public:
  /// `owned`: the descriptor is closed with it; otherwise its owner keeps
  /// it open.
  explicit PosixRewritable(int fd, bool owned = true) : fd_(fd), owned_(owned) {}
  ~PosixRewritable() override { close(); }
  PosixRewritable(const PosixRewritable&) = delete;
  PosixRewritable& operator=(const PosixRewritable&) = delete;

  bool read_at(std::uint64_t at, char* bytes, std::size_t size) override {
    return move_all(size, [&](std::size_t done) {
             return pread(fd_, bytes + done, size - done, static_cast<off_t>(at + done));
           }).bytes == size;
  }
  bool write_at(std::uint64_t at, std::string_view bytes) override {
    return move_all(bytes.size(), [&](std::size_t done) {
             return pwrite(fd_, bytes.data() + done, bytes.size() - done,
                           static_cast<off_t>(at + done));
           }).bytes == bytes.size();
  }
  bool close() override {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0) return true;
    if (owned_) return ::close(fd) == 0;
    // A file system that writes back on close (NFS) reports a failed write
    // there: a copy closed now tells of it, the owner's stays open.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy < 0 || ::close(copy) == 0;
  }

 private:
  int fd_;
  bool owned_;
};

// A temporary file is locked (flock) by the run that writes it, from its
// creation until it replaces the document or is removed: a later run takes
// one that no run holds for the leftover of a run that was killed.
class PosixDocument final : public temp_files::TempDocument {
 public:
  /// `locked`: `fd` holds the temporary file's lock.
  PosixDocument(int fd, Path written, Path document, bool in_place, bool locked = false)
      : TempDocument(std::move(written), std::move(document), in_place), fd_(fd),
        locked_(locked) {}
  ~PosixDocument() override { discard(); }
  PosixDocument(const PosixDocument&) = delete;
  PosixDocument& operator=(const PosixDocument&) = delete;

  bool append(std::string_view bytes) override {
    const bool written = move_all(bytes.size(), [&](std::size_t done) {
                           return write(fd_, bytes.data() + done, bytes.size() - done);
                         }).bytes == bytes.size();
    if (!written) note_failure(errno);
    if (written) start_writeback(bytes.size());
    return written;
  }
  bool close() override {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0) return true;
    // The lock belongs to the open file: a copy of the descriptor keeps it
    // (and serves the rewrite after closing) without taking a descriptor
    // more than a reopen would. Where none is left, the lock goes.
    if (locked_) lock_fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (::close(fd) == 0) return true;
    note_failure(errno);
    return false;
  }
  bool out_of_space() const override { return out_of_space_; }
  Outcome<std::uint64_t> size() override { return stat_size(written()); }
  Outcome<std::unique_ptr<RewritableFile>> reopen() override {
    // Only where the file could be opened to be rewritten, as before it
    // was locked.
    if (lock_fd_ >= 0) {
      if (faccessat(AT_FDCWD, written().c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        return Outcome<std::unique_ptr<RewritableFile>>::failure(errno);
      }
      return std::unique_ptr<RewritableFile>(new PosixRewritable(lock_fd_, false));
    }
    Outcome<int> fd = open_descriptor(written(), O_RDWR);
    if (!fd.ok()) return Outcome<std::unique_ptr<RewritableFile>>::failure(fd.error());
    return std::unique_ptr<RewritableFile>(new PosixRewritable(fd.value()));
  }
  bool commit() override {
    const bool replaced = TempDocument::commit();
    let_go_of_lock();
    return replaced;
  }
  void discard() override {
    TempDocument::discard();
    let_go_of_lock();
  }

 private:
  void let_go_of_lock() {
    if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));
  }
  // Has the disk start on what was written, a few megabytes at a time, on
  // the thread that writes: replacing the old document would otherwise
  // write the whole new one out first, on the thread that commits it,
  // while the others wait. Alone on one processor, that thread would only
  // pay for it earlier, and a little more.
  void start_writeback(std::size_t more) {
#ifdef __linux__
    constexpr off_t kWritebackStep = off_t{8} << 20;
    static const bool beside_others = usable_cores() > 1;
    written_ += static_cast<off_t>(more);
    if (!beside_others || written_ - started_ < kWritebackStep) return;
    sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
    started_ = written_;
#else
    (void)more;
#endif
  }
  void note_failure(int error) {
    if (error == ENOSPC || error == EDQUOT) out_of_space_ = true;
  }

  int fd_;
  const bool locked_;
  off_t written_ = 0;  // bytes appended
  off_t started_ = 0;  // bytes the disk was told to write
  int lock_fd_ = -1;  // from close() until the commit or the removal
  bool out_of_space_ = false;
};

// Creates the folder and its missing parents, like mkdir -p.
bool make_folders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info;
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ---- documents -------------------------------------------------------------

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a document path stands for: a link's final target. Nothing for
// a link that leads nowhere; writing through it creates its target.
std::optional<std::string> resolve_document(const std::string& document) {
  struct stat info;
  if (lstat(document.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return document;
  char* resolved = realpath(document.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

// Whether two stats are of one file.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// Whether no process runs as `pid`.
bool process_gone(unsigned long pid) {
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the temporary file at `path` where no run holds its lock: a run
// that was killed left it, whatever process has its number now. One that
// cannot be opened or locked here goes where its process `owner` is gone.
void remove_if_unheld(const std::string& path, unsigned long owner) {
  // Open for writing where it may be: an exclusive lock over NFS needs it.
  constexpr int kProbe = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), O_RDWR | kProbe);
  if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_WRONLY | kProbe);
  if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_RDONLY | kProbe);
  if (fd < 0) {
    if (errno != ENOENT && process_gone(owner)) unlink(path.c_str());
    return;
  }
  struct stat held;
  struct stat named;
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode)) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Still the file at `path` once locked: not one a run made there since.
      if (lstat(path.c_str(), &named) == 0 && same_file(named, held)) unlink(path.c_str());
    } else if (errno != EWOULDBLOCK && process_gone(owner)) {
      unlink(path.c_str());  // a file system without the locks
    }
  }
  ::close(fd);
}

// Removes the temporary files of `document` that no run holds; they were
// left by a run that was killed.
void remove_stale_temp_files(const std::string& document) {
  const std::string folder = folder_of(document);
  const std::string name = name_of(document);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const auto self = static_cast<unsigned long>(getpid());
  while (dirent* entry = readdir(dir)) {
    unsigned long owner = temp_files::owner_of(entry->d_name, name);
    if (owner == 0 || owner > static_cast<unsigned long>(INT_MAX)) continue;
    const std::string path = folder + "/" + entry->d_name;
    // This process's own are written by its converters.
    if (owner == self && temp_files::is_tracked(path)) continue;
    remove_if_unheld(path, owner);
  }
  closedir(dir);
}

// In a sticky folder (like /tmp) only the owner of a file or of the folder
// may replace the file; others may still be allowed to write it.
bool may_replace(const std::string& target, const struct stat& old_info) {
  struct stat folder;
  if (stat(folder_of(target).c_str(), &folder) != 0) return false;
  if ((folder.st_mode & S_ISVTX) == 0) return true;
  const uid_t self = geteuid();
  return self == 0 || self == old_info.st_uid || self == folder.st_uid;
}

// Opens the document itself for writing, as a plain open would: where no
// temporary file can stand in for it.
OpenedDocument open_in_place(const std::string& document) {
  Outcome<int> fd = open_descriptor(document, O_WRONLY | O_CREAT | O_TRUNC);
  if (!fd.ok()) return {temp_files::cannot_open(fd.error()), nullptr};
  return {OutputOpen::kOpened,
          std::make_unique<PosixDocument>(fd.value(), document, document, true)};
}

// What a failure to create the temporary file means for the document.
OpenedDocument temp_failure(int error, const std::string& document) {
  switch (error) {
    case EACCES: case EPERM: case EROFS:
      // Where no file may be made, writing in place may still work.
      return open_in_place(document);
    case ENOSPC: case EDQUOT:
      return {OutputOpen::kOutOfSpace, nullptr};
    case EFBIG: case EIO:
      return {OutputOpen::kCannotWrite, nullptr};
    case EMFILE: case ENFILE: case ENOMEM:
      return {OutputOpen::kShortOfResources, nullptr};
    default:
      return {};
  }
}

// What locking a new temporary file came to.
enum class NewLock {
  kHeld,     // locked, and still the file at its path
  kRemoved,  // a run that took it for a leftover locked it first and removed it
  kUnheld,   // it cannot be locked here: it is written unlocked
};

// Locks the new temporary file `fd` at `temp`. A run probing it as a
// possible leftover holds the lock for a moment: it is waited for.
NewLock lock_new_file(int fd, const std::string& temp) {
  constexpr int kWaits = 50;
  const struct timespec pause {0, 1000000};
  for (int wait = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; ++wait) {
    if (errno != EWOULDBLOCK || wait == kWaits) return NewLock::kUnheld;
    nanosleep(&pause, nullptr);
  }
  struct stat held;
  struct stat named;
  if (fstat(fd, &held) != 0) return NewLock::kHeld;
  if (lstat(temp.c_str(), &named) != 0) return errno == ENOENT ? NewLock::kRemoved : NewLock::kHeld;
  return same_file(named, held) ? NewLock::kHeld : NewLock::kRemoved;
}

// A created temporary file: its descriptor (-1 with errno set when none)
// and whether it holds the file's lock.
struct CreatedFile {
  int fd = -1;
  bool locked = false;
};

// Creates the temporary file, registered for removal first, so that a stop
// at any moment finds it, and locks it. One that a later run took for a
// leftover and removed before it was locked is made again; where it cannot
// be locked, it is written unlocked.
CreatedFile create_temp_file(const std::string& temp) {
  // Registered before the section: registering allocates.
  temp_files::track(temp);
  CreationSection section;
  if (!section.allowed()) {
    temp_files::untrack(temp);
    errno = EINTR;
    return {};
  }
  for (int attempt = 0;; ++attempt) {
    const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      temp_files::untrack(temp);
      errno = error;
      return {};
    }
    const NewLock lock = lock_new_file(fd, temp);
    if (lock != NewLock::kRemoved || attempt == 2) return {fd, lock == NewLock::kHeld};
    ::close(fd);
  }
}

OpenedDocument open_output(const std::string& document) {
  const std::optional<std::string> target = resolve_document(document);
  if (!target) return open_in_place(document);
  struct stat old_info;
  const bool exists = stat(target->c_str(), &old_info) == 0;
  // Devices and the like, and documents that may be written but not
  // replaced, are written as they are.
  if (exists && (!S_ISREG(old_info.st_mode) || !may_replace(*target, old_info))) {
    return open_in_place(document);
  }
  if (exists) {
    int probe = open(target->c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return {temp_files::cannot_open(errno), nullptr};
    close(probe);
  }
  remove_stale_temp_files(*target);
  std::string temp = temp_files::name_for(*target, static_cast<unsigned long>(getpid()), document);
  const CreatedFile created = create_temp_file(temp);
  const int fd = created.fd;
  if (fd < 0) return temp_failure(errno, document);
  if (exists) {
    // Owner first: a change of owner may clear the set-id bits.
    if (fchown(fd, old_info.st_uid, old_info.st_gid) != 0) {
      // only root may give a file away; the caller keeps it
    }
    fchmod(fd, old_info.st_mode & 07777);
  }
  return {OutputOpen::kOpened,
          std::make_unique<PosixDocument>(fd, std::move(temp), *target, false,
                                          created.locked)};
}

class PosixFileSystem final : public FileSystem {
 public:
  Outcome<std::unique_ptr<FolderListing>> open_folder(const Path& prefix) override {
    DIR* dir = opendir(prefix.c_str());
    if (dir == nullptr) return Outcome<std::unique_ptr<FolderListing>>::failure(errno);
    return std::unique_ptr<FolderListing>(new PosixListing(dir, prefix));
  }

  Outcome<std::unique_ptr<InputFile>> open_input(const Path& path) override {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. It
    // stays: it changes nothing for a regular file, and a folder fails its
    // read either way.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Outcome<std::unique_ptr<InputFile>>::failure(errno);
    struct stat info;
    if (fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
      close(fd);
      return Outcome<std::unique_ptr<InputFile>>::failure(ENOENT);
    }
    return std::unique_ptr<InputFile>(new PosixInput(fd));
  }

  Outcome<std::uint64_t> file_size(const Path& path) override { return stat_size(path); }

  OpenedDocument open_document(const Path& folder, std::string_view file_name) override {
    if (!make_folders(folder)) return {};
    return open_output(folder + "/" + std::string(file_name));
  }

  Path full_path(const Path& path) override {
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      Path full(resolved);
      std::free(resolved);
      return full;
    }
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd(PATH_MAX, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return path;
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    return cwd + "/" + path;
  }
};

}  // namespace

bool temp_files::replace_document(const Path& temp, const Path& document) {
  const bool replaced = rename(temp.c_str(), document.c_str()) == 0;
  if (!replaced) unlink(temp.c_str());
  untrack(temp);
  return replaced;
}

void temp_files::remove_temp_file(const Path& temp) {
  unlink(temp.c_str());
  untrack(temp);
}

FileSystem& disk() {
  static PosixFileSystem real;
  return real;
}

}  // namespace platform

#ifndef G2X_SANITIZE
// Large blocks (batch texts, their indexes, rendered pieces) are asked to
// be backed by huge pages where the system leaves that to the program: a
// fresh 4 KiB page costs a fault, and a large batch touches tens of
// thousands of them. What is allocated and freed stays the C library's;
// a sanitizer build keeps its own allocator. Not inlined: inlined, the C
// library's allocator shows through and a delete looks mismatched to the
// compiler.
[[gnu::noinline]] void* operator new(std::size_t size) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (size == 0) size = 1;
  for (;;) {
    if (void* block = std::malloc(size)) {
      if (size >= 2 * kHugePage) {
        const auto start = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
        if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
      }
      return block;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
#endif
