// Win32 implementation of the platform layer.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <climits>

#include "platform/platform.h"
#include "platform/temp_files.h"

namespace platform {

struct DirScan {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool have_entry = false;
};

void DirDeleter::operator()(DirScan* scan) const {
  if (scan->handle != INVALID_HANDLE_VALUE) FindClose(scan->handle);
  delete scan;
}

Path path_from_ascii(std::string_view ascii) { return Path(ascii.begin(), ascii.end()); }

int dir_open(const Path& prefix, DirScanPtr* scan) {
  DirScanPtr fresh(new DirScan);
  Path pattern = prefix + L"*";
  fresh->handle = FindFirstFileW(pattern.c_str(), &fresh->data);
  if (fresh->handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  fresh->have_entry = true;
  *scan = std::move(fresh);
  return 0;
}

bool dir_next(DirScan* scan, Path* name, bool* is_dir) {
  if (!scan->have_entry) {
    if (!FindNextFileW(scan->handle, &scan->data)) return false;
  }
  scan->have_entry = false;
  *name = scan->data.cFileName;
  *is_dir = (scan->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

int file_size(const Path& path, std::uint32_t* size) {
  WIN32_FIND_DATAW data;
  HANDLE handle = FindFirstFileW(path.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  FindClose(handle);
  *size = data.nFileSizeLow;
  return 0;
}

// Batch files have fixed names, which are never device names.
std::FILE* open_input_file(const Path& path) { return _wfopen(path.c_str(), L"rb"); }

std::FILE* open_file(const Path& path, const char* mode) {
  Path wide_mode = path_from_ascii(mode);
  return _wfopen(path.c_str(), wide_mode.c_str());
}

bool seek_file(std::FILE* file, std::uint64_t offset) {
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

std::FILE* open_narrow_file(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

int narrow_file_size(const std::string& path, std::uint32_t* size) {
  WIN32_FIND_DATAA data;
  HANDLE handle = FindFirstFileA(path.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  FindClose(handle);
  *size = data.nFileSizeLow;
  return 0;
}

bool wide_to_narrow(const Path& wide, std::string* narrow) {
  narrow->clear();
  // Sized as two bytes per UTF-16 unit, terminator included.
  std::size_t units = wide.size() + 1;
  if (units > INT_MAX / 2) return false;
  std::string out(units * 2, '\0');
  int written = WideCharToMultiByte(CP_THREAD_ACP, 0, wide.c_str(), static_cast<int>(units),
                                    out.data(), static_cast<int>(out.size()), nullptr,
                                    nullptr);
  if (written <= 0) return false;
  out.resize(static_cast<std::size_t>(written) - 1);
  *narrow = std::move(out);
  return true;
}

bool document_path(std::string_view file_name, Path* path) {
  wchar_t folder[MAX_PATH] = L"";
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                              SHGFP_TYPE_CURRENT, folder))) {
    return false;
  }
  Path name = path_from_ascii(file_name);
  if (!PathAppendW(folder, name.c_str())) return false;
  *path = folder;
  return true;
}

// ---- process ---------------------------------------------------------------

namespace {

// The stop handler runs on a thread of its own: it must not remove a
// temporary file while the main thread renames it into the document's
// place, nor read a path being freed. It keeps the lock until the process
// ends, so no document is replaced after it ran.
SRWLOCK g_temp_files_lock = SRWLOCK_INIT;

int delete_file(const char* path) { return DeleteFileA(path) ? 0 : -1; }

// The temporary files are open with delete sharing, so they go once the
// process ends; the default handler then ends it.
BOOL WINAPI remove_temp_files_on_stop(DWORD) {
  AcquireSRWLockExclusive(&g_temp_files_lock);
  temp_files::remove_all(delete_file);
  return FALSE;
}

void track_temp_file(const std::string& path) {
  AcquireSRWLockExclusive(&g_temp_files_lock);
  temp_files::track(path);
  ReleaseSRWLockExclusive(&g_temp_files_lock);
}

void remove_temp_file(const std::string& path) {
  AcquireSRWLockExclusive(&g_temp_files_lock);
  DeleteFileA(path.c_str());
  temp_files::untrack(path);
  ReleaseSRWLockExclusive(&g_temp_files_lock);
}

}  // namespace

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

void start_process() { SetConsoleCtrlHandler(remove_temp_files_on_stop, TRUE); }

// ---- documents -------------------------------------------------------------

namespace {

std::string folder_of(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool process_gone(unsigned long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Removes the temporary files of `document` whose process is gone; they
// were left by a run that was killed.
void remove_stale_temp_files(const std::string& document) {
  const std::string folder = folder_of(document);
  const std::string name = name_of(document);
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((document + ".*.tmp").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  const unsigned long self = GetCurrentProcessId();
  do {
    unsigned long owner = temp_files::owner_of(data.cFileName, name);
    if (owner != 0 && (owner == self || process_gone(owner))) {
      DeleteFileA((folder + "\\" + data.cFileName).c_str());
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

// What a failure to create the temporary file means for the document.
OutputOpen temp_failure(DWORD error, const std::string& document, OutputFile* out) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      // Where no file may be made, writing in place may still work.
      return temp_files::open_in_place(document, out);
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL:
      return OutputOpen::kCannotWrite;
    default:
      return OutputOpen::kCannotOpen;
  }
}

// A stdio stream in binary mode over a file handle; takes the handle over.
std::FILE* binary_stream(HANDLE handle) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  _setmode(fd, _O_BINARY);
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) _close(fd);
  return file;
}

}  // namespace

OutputOpen open_output(const std::string& document, OutputFile* out) {
  *out = OutputFile{};
  DWORD attributes = GetFileAttributesA(document.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // A link or a folder is opened as it is, as a plain open would.
  if (exists && (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    return temp_files::open_in_place(document, out);
  }
  if (exists) {
    HANDLE probe = CreateFileA(document.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return OutputOpen::kCannotOpen;
    CloseHandle(probe);
  }
  remove_stale_temp_files(document);
  const std::string temp = temp_files::name_for(document, GetCurrentProcessId());
  HANDLE handle = CreateFileA(temp.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return temp_failure(GetLastError(), document, out);
  track_temp_file(temp);
  out->file = binary_stream(handle);
  if (out->file == nullptr) {
    remove_temp_file(temp);
    return OutputOpen::kCannotOpen;
  }
  out->path = temp;
  out->document = document;
  return OutputOpen::kOpened;
}

bool commit_output(OutputFile* out) {
  if (out->in_place) return true;
  AcquireSRWLockExclusive(&g_temp_files_lock);
  // ReplaceFile keeps the old document's attributes and security; a new
  // document is simply moved into place.
  bool replaced =
      GetFileAttributesA(out->document.c_str()) != INVALID_FILE_ATTRIBUTES &&
      ReplaceFileA(out->document.c_str(), out->path.c_str(), nullptr,
                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
  if (!replaced) {
    replaced = MoveFileExA(out->path.c_str(), out->document.c_str(),
                           MOVEFILE_REPLACE_EXISTING) != 0;
  }
  if (!replaced) DeleteFileA(out->path.c_str());
  temp_files::untrack(out->path);
  ReleaseSRWLockExclusive(&g_temp_files_lock);
  return replaced;
}

void discard_output(OutputFile* out) {
  close_output(out);
  if (!out->in_place) remove_temp_file(out->path);
}

}  // namespace platform
