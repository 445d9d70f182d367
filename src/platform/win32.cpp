// Win32 implementation of the platform layer. Every path stays UTF-16 down
// to the system call, so names outside the ANSI code page work.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>
#include <process.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/temp_files.h"

namespace platform {

Path path_from_ascii(std::string_view ascii) { return Path(ascii.begin(), ascii.end()); }

bool is_resource_shortage(int error) {
  return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY ||
         error == ERROR_OUTOFMEMORY || error == ERROR_NO_SYSTEM_RESOURCES;
}

std::optional<std::string> wide_to_narrow(const Path& wide) {
  // Sized as two bytes per UTF-16 unit, terminator included.
  std::size_t units = wide.size() + 1;
  if (units > INT_MAX / 2) return std::nullopt;
  std::string out(units * 2, '\0');
  int written = WideCharToMultiByte(CP_THREAD_ACP, 0, wide.c_str(), static_cast<int>(units),
                                    out.data(), static_cast<int>(out.size()), nullptr,
                                    nullptr);
  if (written <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(written) - 1);
  return out;
}

std::string display_path(const Path& path) {
  if (path.empty() || path.size() > INT_MAX / 4) return std::string();
  const int units = static_cast<int>(path.size());
  int size = WideCharToMultiByte(CP_UTF8, 0, path.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.data(), units, text.data(), size, nullptr, nullptr);
  return text;
}

namespace {

// A console window shows UTF-16 whatever its code page; elsewhere (a file,
// a pipe) the UTF-8 bytes go as they are, in text mode.
class StandardError : public Console {
 public:
  void write(std::string_view text) override {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode) ||
        text.size() > INT_MAX) {
      std::fwrite(text.data(), 1, text.size(), stderr);
      return;
    }
    const int bytes = static_cast<int>(text.size());
    int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    if (units <= 0) return;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, wide.data(), units);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(units), &written, nullptr);
  }
};

}  // namespace

Console& standard_error() {
  static StandardError console;
  return console;
}

std::optional<Path> application_data_folder() {
  wchar_t folder[MAX_PATH] = L"";
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                              SHGFP_TYPE_CURRENT, folder)) ||
      folder[0] == L'\0') {
    return std::nullopt;
  }
  return Path(folder);
}

// ---- process ---------------------------------------------------------------

namespace {

// The stop handler runs on a thread of its own. It takes this lock and
// keeps it until the process ends, and temporary files are tracked and
// created, replaced and removed only under it: so the handler never misses
// a file being created nor removes one being renamed into place, and
// nothing is created or replaced after it ran.
SRWLOCK g_temp_files_lock = SRWLOCK_INIT;

class TempFilesLock {
 public:
  TempFilesLock() { AcquireSRWLockExclusive(&g_temp_files_lock); }
  ~TempFilesLock() { ReleaseSRWLockExclusive(&g_temp_files_lock); }
  TempFilesLock(const TempFilesLock&) = delete;
  TempFilesLock& operator=(const TempFilesLock&) = delete;
};

int delete_file(const wchar_t* path) { return DeleteFileW(path) ? 0 : -1; }

// Each temporary file this process writes is held by a handle that does not
// share deletion, from its creation until it replaces its document or is
// removed: another run cannot delete it, and takes one it can for the
// leftover of a run that was killed. Guarded by g_temp_files_lock.
struct HeldLock {
  Path path;
  HANDLE handle;
};
std::vector<HeldLock> g_held_locks;

// Creates `temp` through the handle that holds it, so that no other
// process can delete it from its creation on. With data access: a handle
// without it is not held to sharing. Under g_temp_files_lock.
HANDLE create_held(const Path& temp) {
  return CreateFileW(temp.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Keeps `hold`, the handle that holds `temp`, until the file is let go of;
// where it cannot be kept, the file is unheld. Under g_temp_files_lock.
void keep_hold(const Path& temp, HANDLE hold) {
  try {
    g_held_locks.push_back({temp, hold});
  } catch (const std::bad_alloc&) {
    CloseHandle(hold);
  }
}

// Lets go of `temp`'s hold, so that it may be moved or deleted. Under
// g_temp_files_lock.
void let_go_of_temp_file(const Path& temp) {
  for (auto held = g_held_locks.begin(); held != g_held_locks.end(); ++held) {
    if (held->path != temp) continue;
    CloseHandle(held->handle);
    g_held_locks.erase(held);
    return;
  }
}

// The temporary files are open with delete sharing, so they go once the
// process ends, once their holds are let go; the default handler then ends
// it.
BOOL WINAPI remove_temp_files_on_stop(DWORD) {
  AcquireSRWLockExclusive(&g_temp_files_lock);
  for (const HeldLock& held : g_held_locks) CloseHandle(held.handle);
  g_held_locks.clear();
  temp_files::remove_all(delete_file);
  return FALSE;
}

class Win32Thread : public Thread {
 public:
  explicit Win32Thread(HANDLE handle) : handle_(handle) {}
  ~Win32Thread() override { CloseHandle(handle_); }
  void join() override { WaitForSingleObject(handle_, INFINITE); }

 private:
  HANDLE handle_;
};

unsigned __stdcall run_work(void* work) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(work));
  (*owned)();
  return 0;
}

}  // namespace

std::unique_ptr<Thread> start_thread(std::function<void()> work, std::size_t stack_bytes) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  const std::uintptr_t handle =
      _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), run_work, owned.get(),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return nullptr;
  owned.release();  // the thread frees it
  return std::make_unique<Win32Thread>(reinterpret_cast<HANDLE>(handle));
}

// The stop handler runs on a thread of its own: there is nothing to hold
// back on the others.
temp_files::StopSignalsHeld::StopSignalsHeld() = default;
temp_files::StopSignalsHeld::~StopSignalsHeld() = default;

unsigned usable_cores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
    return 1;
  }
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

void start_process() {
  SetConsoleCtrlHandler(remove_temp_files_on_stop, TRUE);
  // A console window keeps its own buffering.
  if (_isatty(_fileno(stdout)) == 0) buffer_standard_output();
}

// ---- files -----------------------------------------------------------------

namespace {

// The size from the folder entry, as the listing gives it.
Outcome<std::uint64_t> find_size(const Path& path) {
  WIN32_FIND_DATAW data;
  HANDLE handle = FindFirstFileW(path.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) {
    return Outcome<std::uint64_t>::failure(static_cast<int>(GetLastError()));
  }
  FindClose(handle);
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Opened with delete sharing: a stop must be able to remove a temporary
// file that is open here (the PA2 move reopens it).
Outcome<HANDLE> open_shared(const Path& path, DWORD access, DWORD disposition) {
  HANDLE handle = CreateFileW(path.c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Outcome<HANDLE>::failure(static_cast<int>(GetLastError()));
  }
  return handle;
}

// How much a run of reads or writes moved, and whether it ended on a failure.
struct Moved {
  std::size_t bytes = 0;
  bool failed = false;
};

constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

// Repeats `step` (ReadFile or WriteFile of at most kMostPerCall bytes from
// an offset on) until `size` bytes are moved, the file ends or a call fails.
template <typename Step>
Moved move_all(std::size_t size, Step step) {
  Moved moved;
  while (moved.bytes < size) {
    const auto want = static_cast<DWORD>(std::min(size - moved.bytes, kMostPerCall));
    DWORD done = 0;
    moved.failed = !step(moved.bytes, want, &done);
    if (moved.failed || done == 0) break;
    moved.bytes += done;
  }
  return moved;
}

Moved read_up_to(HANDLE handle, char* bytes, std::size_t size) {
  return move_all(size, [&](std::size_t at, DWORD want, DWORD* done) {
    return ReadFile(handle, bytes + at, want, done, nullptr) != 0;
  });
}

// read_up_to of the bytes from `at` on: a read at an offset of its own, so
// that several threads may read one handle at once.
Moved read_up_to_at(HANDLE handle, std::uint64_t at, char* bytes, std::size_t size) {
  return move_all(size, [&](std::size_t moved, DWORD want, DWORD* done) {
    OVERLAPPED where{};
    const std::uint64_t offset = at + moved;
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (ReadFile(handle, bytes + moved, want, done, &where) != 0) return true;
    return GetLastError() == ERROR_HANDLE_EOF;  // the end, nothing read
  });
}

bool write_all(HANDLE handle, std::string_view bytes) {
  return move_all(bytes.size(), [&](std::size_t at, DWORD want, DWORD* done) {
           return WriteFile(handle, bytes.data() + at, want, done, nullptr) != 0;
         }).bytes == bytes.size();
}

bool seek_to(HANDLE handle, std::uint64_t at) {
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(at);
  return SetFilePointerEx(handle, offset, nullptr, FILE_BEGIN) != 0;
}

// Closes the handle unless it is closed already; false when that fails.
bool close_once(HANDLE& handle) {
  const HANDLE open = std::exchange(handle, INVALID_HANDLE_VALUE);
  return open == INVALID_HANDLE_VALUE || CloseHandle(open) != 0;
}

class Win32Listing final : public FolderListing {
 public:
  Win32Listing(HANDLE find, const WIN32_FIND_DATAW& first) : find_(find), data_(first) {}
  ~Win32Listing() override { FindClose(find_); }
  Win32Listing(const Win32Listing&) = delete;
  Win32Listing& operator=(const Win32Listing&) = delete;

  std::optional<FolderEntry> next() override {
    if (!have_entry_ && !FindNextFileW(find_, &data_)) return std::nullopt;
    have_entry_ = false;
    return FolderEntry{data_.cFileName, (data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
  }

 private:
  const HANDLE find_;
  WIN32_FIND_DATAW data_;
  bool have_entry_ = true;  // the entry FindFirstFileW gave
};

class Win32Input final : public InputFile {
 public:
  explicit Win32Input(HANDLE handle) : handle_(handle) {}
  ~Win32Input() override { CloseHandle(handle_); }
  Win32Input(const Win32Input&) = delete;
  Win32Input& operator=(const Win32Input&) = delete;

  std::size_t read(char* bytes, std::size_t size) override {
    const Moved moved = read_up_to(handle_, bytes, size);
    if (moved.failed) failed_ = true;
    return moved.bytes;
  }
  std::size_t read_at(std::uint64_t at, char* bytes, std::size_t size) override {
    const Moved moved = read_up_to_at(handle_, at, bytes, size);
    if (moved.failed) failed_ = true;
    return moved.bytes;
  }
  bool failed() const override { return failed_; }

 private:
  const HANDLE handle_;
  std::atomic<bool> failed_{false};
};

class Win32Rewritable final : public RewritableFile {
 public:
  explicit Win32Rewritable(HANDLE handle) : handle_(handle) {}
  ~Win32Rewritable() override { close(); }
  Win32Rewritable(const Win32Rewritable&) = delete;
  Win32Rewritable& operator=(const Win32Rewritable&) = delete;

  bool read_at(std::uint64_t at, char* bytes, std::size_t size) override {
    return seek_to(handle_, at) && read_up_to(handle_, bytes, size).bytes == size;
  }
  bool write_at(std::uint64_t at, std::string_view bytes) override {
    return seek_to(handle_, at) && write_all(handle_, bytes);
  }
  bool close() override { return close_once(handle_); }

 private:
  HANDLE handle_;
};

class Win32Document final : public temp_files::TempDocument {
 public:
  Win32Document(HANDLE handle, Path written, Path document, bool in_place)
      : TempDocument(std::move(written), std::move(document), in_place), handle_(handle) {}
  ~Win32Document() override { discard(); }
  Win32Document(const Win32Document&) = delete;
  Win32Document& operator=(const Win32Document&) = delete;

  bool append(std::string_view bytes) override {
    if (write_all(handle_, bytes)) return true;
    note_failure(GetLastError());
    return false;
  }
  bool close() override {
    if (close_once(handle_)) return true;
    note_failure(GetLastError());
    return false;
  }
  bool out_of_space() const override { return out_of_space_; }
  Outcome<std::uint64_t> size() override { return find_size(written()); }
  Outcome<std::unique_ptr<RewritableFile>> reopen() override {
    Outcome<HANDLE> handle = open_shared(written(), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    if (!handle.ok()) return Outcome<std::unique_ptr<RewritableFile>>::failure(handle.error());
    return std::unique_ptr<RewritableFile>(new Win32Rewritable(handle.value()));
  }

 private:
  void note_failure(DWORD error) {
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) out_of_space_ = true;
  }

  HANDLE handle_;
  bool out_of_space_ = false;
};

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Creates the folder and its missing parents. The parts that cannot be
// created (a drive, a server's share, one that exists) are passed over; the
// folder itself must be there at the end.
bool make_folders(const Path& folder) {
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && !is_separator(folder[i])) continue;
    if (is_separator(folder[i - 1])) continue;
    CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
  }
  DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// ---- documents -------------------------------------------------------------

std::size_t name_start(const Path& path) {
  std::size_t slash = path.find_last_of(L"\\/");
  return slash == Path::npos ? 0 : slash + 1;
}

// The folder part with its separator ("" for a bare name).
Path folder_of(const Path& path) { return path.substr(0, name_start(path)); }

Path name_of(const Path& path) { return path.substr(name_start(path)); }

// Removes the temporary files of `document` that no run holds; they were
// left by a run that was killed. One that a run holds cannot be deleted.
void remove_stale_temp_files(const Path& document) {
  const Path folder = folder_of(document);
  const Path name = name_of(document);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((document + L".*.tmp").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  const unsigned long self = GetCurrentProcessId();
  do {
    unsigned long owner = temp_files::owner_of(data.cFileName, name);
    if (owner == 0) continue;
    const Path path = folder + data.cFileName;
    // This process's own are written by its converters.
    if (owner == self && temp_files::is_tracked(path)) continue;
    DeleteFileW(path.c_str());
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

// Opens the document itself for writing, as a plain open would: where no
// temporary file can stand in for it.
OpenedDocument open_in_place(const Path& document) {
  Outcome<HANDLE> handle = open_shared(document, GENERIC_WRITE, CREATE_ALWAYS);
  if (!handle.ok()) return {temp_files::cannot_open(handle.error()), nullptr};
  return {OutputOpen::kOpened,
          std::make_unique<Win32Document>(handle.value(), document, document, true)};
}

// What a failure to create the temporary file means for the document.
OpenedDocument temp_failure(DWORD error, const Path& document) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      // Where no file may be made, writing in place may still work.
      return open_in_place(document);
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL:
      return {OutputOpen::kOutOfSpace, nullptr};
    case ERROR_TOO_MANY_OPEN_FILES: case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return {OutputOpen::kShortOfResources, nullptr};
    default:
      return {};
  }
}

// Creates the temporary file, tracked first, so that a stop at any moment
// finds it, and held against other runs. Returns the handle, or
// INVALID_HANDLE_VALUE with the error set.
HANDLE create_temp_file(const Path& temp) {
  TempFilesLock lock;
  temp_files::track(temp);
  const HANDLE hold = create_held(temp);
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (hold != INVALID_HANDLE_VALUE) {
    handle = CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (hold != INVALID_HANDLE_VALUE) {
      CloseHandle(hold);
      DeleteFileW(temp.c_str());
    }
    temp_files::untrack(temp);
    SetLastError(error);
    return handle;
  }
  keep_hold(temp, hold);
  return handle;
}

// "rf<hex>.tmp": the name some ReplaceFile implementations give the old
// document while they move it aside (GetTempFileName with prefix "rf").
bool is_replace_leftover_name(const wchar_t* name) {
  if ((name[0] != L'r' && name[0] != L'R') || (name[1] != L'f' && name[1] != L'F')) {
    return false;
  }
  std::size_t digits = 0;
  for (name += 2; (*name >= L'0' && *name <= L'9') || (*name >= L'A' && *name <= L'F') ||
                  (*name >= L'a' && *name <= L'f');
       ++name) {
    ++digits;
  }
  return digits >= 1 && digits <= 4 && lstrcmpiW(name, L".tmp") == 0;
}

// The empty "rf*.tmp" files in `folder`: the ones a failed ReplaceFile may
// have made and left.
std::vector<Path> empty_replace_leftovers(const Path& folder) {
  std::vector<Path> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"rf*.tmp").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        data.nFileSizeHigh == 0 && data.nFileSizeLow == 0 &&
        is_replace_leftover_name(data.cFileName)) {
      names.emplace_back(data.cFileName);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// Replaces `document` with `temp`, keeping the old document's attributes
// and security. A replace that fails may leave the empty file it reserved
// for the old document (Wine's does); empty ones that were not there
// before it are removed.
bool replace_file(const Path& document, const Path& temp) {
  const Path folder = folder_of(document);
  const std::vector<Path> before = empty_replace_leftovers(folder);
  if (ReplaceFileW(document.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                   nullptr, nullptr)) {
    return true;
  }
  const DWORD error = GetLastError();
  for (const Path& name : empty_replace_leftovers(folder)) {
    bool known = false;
    for (const Path& old : before) known = known || old == name;
    if (!known) DeleteFileW((folder + name).c_str());
  }
  SetLastError(error);
  return false;
}

OpenedDocument open_output(const Path& document) {
  DWORD attributes = GetFileAttributesW(document.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // A link or a folder is opened as it is, as a plain open would.
  if (exists && (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    return open_in_place(document);
  }
  if (exists) {
    Outcome<HANDLE> probe = open_shared(document, GENERIC_WRITE, OPEN_EXISTING);
    if (!probe.ok()) return {temp_files::cannot_open(probe.error()), nullptr};
    CloseHandle(probe.value());
  }
  remove_stale_temp_files(document);
  // A link is written in place, so the document is its own target.
  Path temp = temp_files::name_for(document, GetCurrentProcessId(), document);
  HANDLE handle = create_temp_file(temp);
  if (handle == INVALID_HANDLE_VALUE) return temp_failure(GetLastError(), document);
  return {OutputOpen::kOpened,
          std::make_unique<Win32Document>(handle, std::move(temp), document, false)};
}

class Win32FileSystem final : public FileSystem {
 public:
  Outcome<std::unique_ptr<FolderListing>> open_folder(const Path& prefix) override {
    WIN32_FIND_DATAW first;
    HANDLE find = FindFirstFileW((prefix + L"*").c_str(), &first);
    if (find == INVALID_HANDLE_VALUE) {
      return Outcome<std::unique_ptr<FolderListing>>::failure(static_cast<int>(GetLastError()));
    }
    return std::unique_ptr<FolderListing>(new Win32Listing(find, first));
  }

  // As the C runtime opens a file to read: batch files have fixed names,
  // which are never device names.
  Outcome<std::unique_ptr<InputFile>> open_input(const Path& path) override {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return Outcome<std::unique_ptr<InputFile>>::failure(static_cast<int>(GetLastError()));
    }
    return std::unique_ptr<InputFile>(new Win32Input(handle));
  }

  Outcome<std::uint64_t> file_size(const Path& path) override { return find_size(path); }

  OpenedDocument open_document(const Path& folder, std::string_view file_name) override {
    if (folder.empty() || !make_folders(folder)) return {};
    Path path = folder;
    if (!is_separator(path.back())) path.push_back(L'\\');
    return open_output(path + path_from_ascii(file_name));
  }

  Path full_path(const Path& path) override {
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    Path full(size, L'\0');
    DWORD written = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size) return path;
    full.resize(written);
    return full;
  }
};

}  // namespace

bool temp_files::replace_document(const Path& temp, const Path& document) {
  TempFilesLock lock;
  let_go_of_temp_file(temp);
  // A new document is simply moved into place.
  bool replaced = GetFileAttributesW(document.c_str()) != INVALID_FILE_ATTRIBUTES &&
                  replace_file(document, temp);
  if (!replaced) {
    replaced = MoveFileExW(temp.c_str(), document.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  }
  if (!replaced) DeleteFileW(temp.c_str());
  untrack(temp);
  return replaced;
}

void temp_files::remove_temp_file(const Path& temp) {
  TempFilesLock lock;
  let_go_of_temp_file(temp);
  DeleteFileW(temp.c_str());
  untrack(temp);
}

FileSystem& disk() {
  static Win32FileSystem real;
  return real;
}

}  // namespace platform
