// The I/O floor of a conversion:
//
//   io_floor <root-folder> <output-bytes> <output-folder>
//
// Reads every file of every batch folder (a folder whose name begins with
// "B") of the root folder once, whole, as a converter must, then writes
// <output-bytes> bytes to "floor.xml" in the output folder. The file is left
// there, so the next run replaces it as the program replaces the documents
// of its previous run (truncating a file costs more than creating one). No
// parsing, no formatting: what is left is the cost no converter can avoid.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "io_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) fail("cannot list " + folder);
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
  return names;
}

bool is_kind(const std::string& path, mode_t kind) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

// Reads one file whole into `buffer`; returns a checksum so the reads count.
std::uint64_t read_whole(const std::string& path, std::vector<char>& buffer) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) fail("cannot open " + path);
  struct stat info;
  if (fstat(fd, &info) != 0) fail("cannot stat " + path);
  buffer.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t got = read(fd, buffer.data() + used, buffer.size() - used);
    if (got < 0) fail("cannot read " + path);
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  close(fd);
  std::uint64_t sum = used;
  for (std::size_t i = 0; i < used; i += 4096) sum += static_cast<unsigned char>(buffer[i]);
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: io_floor <root-folder> <output-bytes> <output-folder>\n");
    return 2;
  }
  const std::string root = argv[1];
  char* end = nullptr;
  const unsigned long long output_bytes = std::strtoull(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0') {
    std::fprintf(stderr, "io_floor: bad byte count %s\n", argv[2]);
    return 2;
  }
  const std::string out_folder = argv[3];

  std::vector<char> buffer;
  std::uint64_t checksum = 0;
  std::uint64_t files = 0;
  for (const std::string& batch : entries(root)) {
    const std::string folder = root + "/" + batch;
    if (batch[0] != 'B' || !is_kind(folder, S_IFDIR)) continue;
    for (const std::string& name : entries(folder)) {
      const std::string path = folder + "/" + name;
      if (!is_kind(path, S_IFREG)) continue;
      checksum += read_whole(path, buffer);
      ++files;
    }
  }

  const std::string out_path = out_folder + "/floor.xml";
  const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("cannot create " + out_path);
  std::vector<char> block(1 << 16, 'x');
  unsigned long long left = output_bytes;
  while (left > 0) {
    const std::size_t piece = left < block.size() ? static_cast<std::size_t>(left) : block.size();
    const ssize_t put = write(fd, block.data(), piece);
    if (put <= 0) fail("cannot write " + out_path);
    left -= static_cast<unsigned long long>(put);
  }
  if (close(fd) != 0) fail("cannot close " + out_path);

  // Printed so that the work above cannot be dropped; callers discard it.
  std::printf("%llu files, checksum %llu, %llu bytes written\n",
              static_cast<unsigned long long>(files), static_cast<unsigned long long>(checksum),
              output_bytes);
  return 0;
}
