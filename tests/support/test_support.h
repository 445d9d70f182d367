#ifndef GAUGE2XML_TESTS_SUPPORT_TEST_SUPPORT_H_
#define GAUGE2XML_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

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

/// An ASCII path written with '/' between its parts, with the system's
/// separator in their place: a path of the in-memory file system.
inline platform::Path memory_path(std::string_view relative) {
  platform::Path path;
  for (char c : relative) {
    path.push_back(c == '/' ? platform::kPathSeparator : static_cast<platform::PathChar>(c));
  }
  return path;
}

/// "root", or a path below it, with the system's separator.
inline platform::Path in_root(std::string_view relative) {
  return memory_path(relative.empty() ? std::string("root") : "root/" + std::string(relative));
}

// One batch folder of each family: every converter writes its own batch and
// leaves the others' alone.
inline const std::vector<std::pair<std::string, std::string>> kMixedRoot = {
    {"B1/header.txt",
     "probeType: HB\nunits: microns\nlabel: thick\ngageSN: 7\n"
     "batch_defn: PA2_data<PA2MAX>25.4<PA2MIN>12.7<PA2PMAX>8<PA2PMIN>2<PA2SPOTS>5<PA2READ>r<\n"},
    {"B1/statistics.txt", "set_no,value_no,count\n0,0,1\n1,0,1\n"},
    {"B1/readings.txt",
     "set_no,index,timestamp,thick,status\r\n0,1,2026-02-10 08:04:02,25.4,\r\n"
     "1,1,2026-02-10 08:04:09,50.8,\r\n"},
    {"B2/header.txt", "probeType: ENV\nunits: F\ngageSN: 8\n"},
    {"B2/statistics.txt", "set_no,value_no,count\n1,0,1\n"},
    {"B2/readings.txt",
     "set_no,index,timestamp,Ta,Ts,RH,Td,Ts-Td\n1,1,1970-01-01 00:00:10,212,32,40.5,50,9\n"},
    {"B3/header.txt", "probeType: WAL-M\nunits: mils\nlabel: thick\ngageSN: 9\n"},
    {"B3/statistics.txt", "set_no,value_no,count\n0,0,1\n"},
    {"B3/readings.txt", "set_no,index,timestamp,thick,status\n0,1,1970-01-01 00:00:00,7,X\n"
                        "0,2,1970-01-01 00:00:01,1.5,ok\n"},
    {"B4/header.txt",
     "probeType: 381-C\nunits: microns,mils\nlabel: L1,L2\nvalues_per_reading: 2\ngageSN: 10\n"},
    {"B4/statistics.txt", "set_no,value_no,count\n0,0,1\n0,1,1\n"},
    {"B4/readings.txt", "set_no,index,timestamp,L1,L2,status\n0,3,1970-01-01 00:00:02,25.4,2,ok\n"},
};

}  // namespace g2x

#endif  // GAUGE2XML_TESTS_SUPPORT_TEST_SUPPORT_H_
