// Runs a test on the disk (a fresh temporary folder) and on the in-memory
// file system alike, so that the two keep one contract.
#ifndef GAUGE2XML_TESTS_SUPPORT_BOTH_FILE_SYSTEMS_H_
#define GAUGE2XML_TESTS_SUPPORT_BOTH_FILE_SYSTEMS_H_

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/platform.h"

namespace g2x {

/// A fresh, empty folder on one file system. Paths below it are written with
/// '/' between their parts; "" is the folder itself.
class TestFolder {
 public:
  virtual ~TestFolder() = default;
  virtual platform::FileSystem& files() = 0;
  /// The path of `relative` in the file system's own form.
  virtual platform::Path path(std::string_view relative) const = 0;
  /// Adds a file with its bytes, and the folders above it.
  virtual void add_file(std::string_view relative, std::string_view bytes) = 0;
  /// The bytes of the file; nothing when there is none.
  virtual std::optional<std::string> file_bytes(std::string_view relative) const = 0;
  /// The names a folder holds, sorted: no temporary file may stay behind.
  virtual std::vector<std::string> names(std::string_view relative) const = 0;
};

enum class FileSystemKind { kDisk, kMemory };

/// A test fixture whose folder() is on the disk or in memory; put a suite
/// on both with INSTANTIATE_TEST_SUITE_P(Both, Suite, kBothFileSystems,
/// file_system_name).
class OnBothFileSystems : public ::testing::TestWithParam<FileSystemKind> {
 protected:
  OnBothFileSystems();
  TestFolder& folder() { return *folder_; }

 private:
  std::unique_ptr<TestFolder> folder_;
};

inline const auto kBothFileSystems =
    ::testing::Values(FileSystemKind::kDisk, FileSystemKind::kMemory);

/// "Disk" or "Memory", to name the cases.
std::string file_system_name(const ::testing::TestParamInfo<FileSystemKind>& info);

}  // namespace g2x

#endif  // GAUGE2XML_TESTS_SUPPORT_BOTH_FILE_SYSTEMS_H_
