// POSIX implementation of the platform layer.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/platform.h"
#include "platform/temp_files.h"

namespace platform {

struct DirScan {
  DIR* dir = nullptr;
  Path prefix;
};

void DirDeleter::operator()(DirScan* scan) const {
  if (scan->dir != nullptr) closedir(scan->dir);
  delete scan;
}

Path path_from_ascii(std::string_view ascii) { return Path(ascii); }

Outcome<DirScanPtr> dir_open(const Path& prefix) {
  DIR* dir = opendir(prefix.c_str());
  if (dir == nullptr) return Outcome<DirScanPtr>::failure(errno);
  return DirScanPtr(new DirScan{dir, prefix});
}

std::optional<FolderEntry> dir_next(DirScan& scan) {
  dirent* entry = readdir(scan.dir);
  if (entry == nullptr) return std::nullopt;
  FolderEntry next{entry->d_name, false};
  // An entry the listing gives as neither folder, link nor unknown is no
  // folder. The others go to stat; where stat fails (a root that can be
  // listed but not searched) the listing's own type decides, as on Windows.
  if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
    return next;
  }
  struct stat info;
  if (stat((scan.prefix + next.name).c_str(), &info) == 0) {
    next.is_dir = S_ISDIR(info.st_mode);
  } else {
    next.is_dir = entry->d_type == DT_DIR;
  }
  return next;
}

Outcome<std::uint64_t> file_size(const Path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return Outcome<std::uint64_t>::failure(errno);
  return static_cast<std::uint64_t>(info.st_size);
}

Outcome<std::FILE*> open_input_file(const Path& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Outcome<std::FILE*>::failure(errno);
  struct stat info;
  if (fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
    close(fd);
    return Outcome<std::FILE*>::failure(ENOENT);
  }
  // O_NONBLOCK stays: it changes nothing for a regular file, and a folder
  // fails its read either way.
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    return Outcome<std::FILE*>::failure(error);
  }
  return file;
}

// As fopen, but a FIFO is not waited for: one that no process reads cannot
// be opened for writing (ENXIO). The writes then block as usual.
Outcome<std::FILE*> open_file(const Path& path, const char* mode) {
  const std::string_view text(mode);
  const bool update = text.find('+') != std::string_view::npos;
  int flags = 0;
  switch (text.empty() ? '\0' : text[0]) {
    case 'r':
      flags = update ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    default:
      return Outcome<std::FILE*>::failure(EINVAL);
  }
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return Outcome<std::FILE*>::failure(errno);
  const int status = fcntl(fd, F_GETFL);
  std::FILE* file = nullptr;
  if (status != -1 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != -1) file = fdopen(fd, mode);
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    return Outcome<std::FILE*>::failure(error);
  }
  return file;
}

bool is_resource_shortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

bool seek_file(std::FILE* file, std::uint64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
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

namespace {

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

}  // namespace

std::optional<Path> application_data_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return Path(data_home);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::nullopt;
  return std::string(home) + "/.local/share";
}

Path full_path(const Path& path) {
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

std::optional<Path> document_path(const Path& folder, std::string_view file_name) {
  if (!make_folders(folder)) return std::nullopt;
  return folder + "/" + std::string(file_name);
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

sigset_t stop_signal_set() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal_number : kStopSignals) sigaddset(&stops, signal_number);
  return stops;
}

int unlink_file(const char* path) { return unlink(path); }

void remove_temp_files_and_stop(int signal_number) {
  // A second stop while this one waits ends the process at once. Signals
  // the caller chose to ignore stay ignored.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (int stop : kStopSignals) {
    struct sigaction current {};
    if (sigaction(stop, nullptr, &current) == 0 &&
        current.sa_handler == remove_temp_files_and_stop) {
      sigaction(stop, &plain, nullptr);
    }
  }
  const sigset_t stops = stop_signal_set();
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  g_stopping = true;
  const struct timespec pause {0, 1000000};
  while (g_creating.load() != 0) nanosleep(&pause, nullptr);
  temp_files::remove_all(unlink_file);
  raise(signal_number);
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

class PosixThread : public Thread {
 public:
  explicit PosixThread(pthread_t id) : id_(id) {}
  void join() override { pthread_join(id_, nullptr); }

 private:
  pthread_t id_;
};

void* run_work(void* work) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(work));
  (*owned)();
  return nullptr;
}

}  // namespace

std::unique_ptr<Thread> start_thread(std::function<void()> work, std::size_t stack_bytes) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return nullptr;
  const std::size_t least = PTHREAD_STACK_MIN;
  pthread_attr_setstacksize(&attributes, std::max(stack_bytes, least));
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  pthread_t id;
  const int started = pthread_create(&id, &attributes, run_work, owned.get());
  pthread_attr_destroy(&attributes);
  if (started != 0) return nullptr;
  owned.release();  // the thread frees it
  return std::make_unique<PosixThread>(id);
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

// ---- documents -------------------------------------------------------------

namespace {

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a document path stands for: a link's final target. False for a
// link that leads nowhere; writing through it creates its target.
bool resolve_document(const std::string& document, std::string* target) {
  *target = document;
  struct stat info;
  if (lstat(document.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
  char* resolved = realpath(document.c_str(), nullptr);
  if (resolved == nullptr) return false;
  *target = resolved;
  std::free(resolved);
  return true;
}

// Removes the temporary files of `document` whose process is gone; they
// were left by a run that was killed.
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
    // One of this process's own is stale only when no converter writes it
    // (a killed run had the same process id).
    bool gone = owner == self ? !temp_files::is_tracked(path)
                              : kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH;
    if (gone) unlink(path.c_str());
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

// What a failure to create the temporary file means for the document.
OutputOpen temp_failure(int error, const std::string& document, OutputFile* out) {
  switch (error) {
    case EACCES: case EPERM: case EROFS:
      // Where no file may be made, writing in place may still work.
      return temp_files::open_in_place(document, out);
    case ENOSPC: case EDQUOT: case EFBIG: case EIO:
      return OutputOpen::kCannotWrite;
    case EMFILE: case ENFILE: case ENOMEM:
      return OutputOpen::kShortOfResources;
    default:
      return OutputOpen::kCannotOpen;
  }
}

// Creates the temporary file, registered for removal first, so that a stop
// at any moment finds it. Returns the descriptor, or -1 with errno set.
int create_temp_file(const std::string& temp) {
  // Registered before the section: registering allocates.
  temp_files::track(temp);
  CreationSection section;
  if (!section.allowed()) {
    temp_files::untrack(temp);
    errno = EINTR;
    return -1;
  }
  int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    temp_files::untrack(temp);
    errno = error;
  }
  return fd;
}

}  // namespace

OutputOpen open_output(const std::string& document, OutputFile* out) {
  *out = OutputFile{};
  std::string target;
  if (!resolve_document(document, &target)) return temp_files::open_in_place(document, out);
  struct stat old_info;
  const bool exists = stat(target.c_str(), &old_info) == 0;
  // Devices and the like, and documents that may be written but not
  // replaced, are written as they are.
  if (exists && (!S_ISREG(old_info.st_mode) || !may_replace(target, old_info))) {
    return temp_files::open_in_place(document, out);
  }
  if (exists) {
    int probe = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return temp_files::cannot_open(errno);
    close(probe);
  }
  remove_stale_temp_files(target);
  const std::string temp =
      temp_files::name_for(target, static_cast<unsigned long>(getpid()), document);
  int fd = create_temp_file(temp);
  if (fd < 0) return temp_failure(errno, document, out);
  if (exists) {
    // Owner first: a change of owner may clear the set-id bits.
    if (fchown(fd, old_info.st_uid, old_info.st_gid) != 0) {
      // only root may give a file away; the caller keeps it
    }
    fchmod(fd, old_info.st_mode & 07777);
  }
  out->file = fdopen(fd, "wb");
  if (out->file == nullptr) {
    const int error = errno;
    close(fd);
    unlink(temp.c_str());
    temp_files::untrack(temp);
    return temp_files::cannot_open(error);
  }
  out->path = temp;
  out->document = target;
  return OutputOpen::kOpened;
}

bool commit_output(OutputFile* out) {
  if (out->in_place || out->path.empty()) return true;
  bool replaced = rename(out->path.c_str(), out->document.c_str()) == 0;
  if (!replaced) unlink(out->path.c_str());
  temp_files::untrack(out->path);
  out->path.clear();
  return replaced;
}

void discard_output(OutputFile* out) {
  close_output(out);
  if (out->in_place || out->path.empty()) return;
  unlink(out->path.c_str());
  temp_files::untrack(out->path);
  out->path.clear();
}

}  // namespace platform
