/*
 * Gives a parameterized test one folder interface with two backings, a real temporary directory
 * and a map in memory. The fixture's constructor picks the backing from the test parameter, and
 * the test then reaches it through folder(). Both backings turn the same '/'-separated relative
 * names into full paths, so one test body can run on either.
 */
#include "both_file_systems.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "memory_file_system.h"
#include "test_support.h"

namespace g2x {
namespace {

namespace fs = std::filesystem;

class DiskFolder final : public TestFolder {
 public:
  platform::FileSystem& files() override { return platform::disk(); }
  platform::Path path(std::string_view relative) const override {
    // Joining with an empty path would leave a separator at the end, so the folder itself is
    // returned on its own.
    if (relative.empty()) return temp_.path().native();
    return (temp_.path() / fs::path(relative)).make_preferred().native();
  }
  void add_file(std::string_view relative, std::string_view bytes) override {
    const fs::path file(path(relative));
    fs::create_directories(file.parent_path());
    // Binary mode keeps line ends as given, and the temporary stream closes at the end of the
    // statement, so the bytes are written before a test reads them.
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::optional<std::string> file_bytes(std::string_view relative) const override {
    const fs::path file(path(relative));
    if (!fs::is_regular_file(file)) return std::nullopt;
    return file_text(file);
  }
  std::vector<std::string> names(std::string_view relative) const override {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(path(relative))) {
      found.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order; sorting makes the result comparable between the
    // backings.
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  const TempFolder temp_{"files"};
};

class MemoryFolder final : public TestFolder {
 public:
  platform::FileSystem& files() override { return files_; }
  platform::Path path(std::string_view relative) const override {
    return memory_path(relative.empty() ? std::string("test") : "test/" + std::string(relative));
  }
  void add_file(std::string_view relative, std::string_view bytes) override {
    files_.add_file(path(relative), std::string(bytes));
  }
  std::optional<std::string> file_bytes(std::string_view relative) const override {
    return files_.file_bytes(path(relative));
  }
  std::vector<std::string> names(std::string_view relative) const override {
    std::vector<std::string> found;
    // open_folder takes a prefix that ends in a separator and strips it again.
    auto listing = files_.open_folder(path(relative) + platform::kPathSeparator);
    // Until a file is added even "test" is unknown here, so a new folder lists as empty.
    if (!listing.ok()) return found;
    while (auto entry = listing.value()->next()) {
      found.emplace_back(entry->name.begin(), entry->name.end());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  // Mutable because names() is const while open_folder is not: it counts the listing as open.
  mutable platform::MemoryFileSystem files_;
};

}  // namespace

OnBothFileSystems::OnBothFileSystems() {
  if (GetParam() == FileSystemKind::kDisk) {
    folder_ = std::make_unique<DiskFolder>();
  } else {
    folder_ = std::make_unique<MemoryFolder>();
  }
}

std::string file_system_name(const ::testing::TestParamInfo<FileSystemKind>& info) {
  return info.param == FileSystemKind::kDisk ? "Disk" : "Memory";
}

}  // namespace g2x
