// POSIX implementation of the platform layer.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>

#include "platform/platform.h"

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

int dir_open(const Path& prefix, DirScanPtr* scan) {
  DIR* dir = opendir(prefix.c_str());
  if (dir == nullptr) return errno;
  scan->reset(new DirScan{dir, prefix});
  return 0;
}

bool dir_next(DirScan* scan, Path* name, bool* is_dir) {
  while (dirent* entry = readdir(scan->dir)) {
    *name = entry->d_name;
    // An entry the listing gives as neither folder, link nor unknown is no
    // folder; the others go to stat, which also fails on an unsearchable root.
    if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
      *is_dir = false;
      return true;
    }
    struct stat info;
    *is_dir = stat((scan->prefix + *name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return true;
  }
  return false;
}

int file_size(const Path& path, std::uint32_t* size) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return errno;
  *size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(info.st_size) & 0xffffffffu);
  return 0;
}

std::FILE* open_file(const Path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool seek_file(std::FILE* file, std::uint64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::FILE* open_narrow_file(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool wide_to_narrow(const Path& wide, std::string* narrow) {
  *narrow = wide;
  return true;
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

bool document_path(std::string_view file_name, Path* path) {
  std::string folder;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') {
    folder = data_home;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return false;
    folder = std::string(home) + "/.local/share";
  }
  if (!make_folders(folder)) return false;
  *path = folder + "/" + std::string(file_name);
  return true;
}

}  // namespace platform
