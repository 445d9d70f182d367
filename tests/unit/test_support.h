#ifndef GAUGE2XML_TESTS_UNIT_TEST_SUPPORT_H_
#define GAUGE2XML_TESTS_UNIT_TEST_SUPPORT_H_

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace g2x {

/// `text` with each line feed stored as CR LF, as documents hold it.
inline std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

/// A fresh folder in the system's temporary folder, removed with all it
/// holds when this goes.
class TempFolder {
 public:
  explicit TempFolder(std::string_view name)
      : path_(std::filesystem::temp_directory_path() /
              ("gauge2xml-" + std::string(name) + "-" + std::to_string(std::random_device()()))) {
    std::filesystem::create_directories(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// The bytes of a file; empty when there is none.
inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace g2x

#endif  // GAUGE2XML_TESTS_UNIT_TEST_SUPPORT_H_
