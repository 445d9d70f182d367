// Win32 implementation of the platform layer.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <climits>

#include "platform/platform.h"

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

}  // namespace platform
