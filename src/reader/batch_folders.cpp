#include "reader/batch_folders.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace g2x {

using platform::Path;

Path make_root_prefix(const Path& root) {
  Path prefix = root.substr(0, root.find(static_cast<platform::PathChar>('"')));
  prefix.push_back(platform::kPathSeparator);
  return prefix;
}

std::string narrow_path(const Path& path) {
  std::string narrow;
  platform::wide_to_narrow(path, &narrow);
  return narrow;
}

int compare_batch_folders(const Path& a, const Path& b) {
  using Unit = std::make_unsigned_t<platform::PathChar>;
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    Unit x = static_cast<Unit>(a[i]);
    Unit y = static_cast<Unit>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int scan_batch_folders(const Path& root, const ConverterCodes& codes,
                       const std::function<int()>& on_started, Path* prefix,
                       std::vector<Path>* list) {
  *prefix = make_root_prefix(root);
  platform::DirScanPtr scan;
  int error = platform::dir_open(*prefix, &scan);
  if (error != 0) {
    platform::console_printf("%s %d: FindFirstFile() error %d \n", codes.name,
                             codes.scan, error);
    return -1;
  }
  if (on_started() < 0) return -1;

  Path name;
  bool is_dir = false;
  while (platform::dir_next(scan.get(), &name, &is_dir)) {
    if (!is_dir || name.empty() || name[0] != 'B') continue;
    list->push_back(name);
  }
  std::sort(list->begin(), list->end(), [](const Path& a, const Path& b) {
    return compare_batch_folders(a, b) < 0;
  });
  return 0;
}

void apply_text_mode(std::string* bytes) {
  std::string& s = *bytes;
  std::size_t out = 0;
  for (std::size_t in = 0; in < s.size(); ++in) {
    char c = s[in];
    if (c == '\x1a') break;
    if (c == '\r' && in + 1 < s.size() && s[in + 1] == '\n') continue;
    s[out++] = c;
  }
  s.resize(out);
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

enum class OpenMessage { kWithCode, kPlain };

struct BatchFile {
  const char* file_name;
  bool text_mode;
  OpenMessage open_message;
  int size_code;
  const char* short_read_message;
  std::string BatchTexts::*text;
};

int load_one(const Path& prefix, const Path& folder, const ConverterCodes& codes,
             const BatchFile& spec, BatchTexts* texts) {
  Path path = prefix + folder;
  path.push_back(platform::kPathSeparator);
  path += platform::path_from_ascii(spec.file_name);

  std::unique_ptr<std::FILE, FileCloser> file(platform::open_input_file(path));
  if (!file) {
    if (spec.open_message == OpenMessage::kWithCode) {
      platform::console_printf("%s %d: cannot open output file %s\n", codes.name,
                               codes.header_open, narrow_path(path).c_str());
    } else {
      platform::console_printf("cannot open output file %s\n",
                               narrow_path(path).c_str());
    }
    return -1;
  }
  std::uint32_t size = 0;
  int error = platform::file_size(path, &size);
  if (error != 0) {
    platform::console_printf("%s %d: FindFirstFile() error %d \n", codes.name,
                             spec.size_code, error);
    return -1;
  }
  // One read of the whole file: a stream buffer would only add a copy.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  std::string& text = texts->*spec.text;
  text.assign(size, '\0');
  std::size_t got = size == 0 ? 0 : std::fread(text.data(), 1, size, file.get());
  // An empty size still probes the file, so that a folder in a file's place
  // is reported rather than read as an empty text.
  if (size == 0) std::fgetc(file.get());
  if (std::ferror(file.get())) {
    platform::console_write(spec.short_read_message);
    return -1;
  }
  text.resize(got);
  if (spec.text_mode) apply_text_mode(&text);
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return 0;
}

}  // namespace

int load_batch_texts(const Path& prefix, const Path& folder,
                     const ConverterCodes& codes, BatchTexts* texts) {
  const BatchFile files[] = {
      {"header.txt", true, OpenMessage::kWithCode, codes.header_size,
       "did not read entire header\n", &BatchTexts::header},
      {"readings.txt", false, OpenMessage::kPlain, codes.readings_size,
       "did not read entire readings\n", &BatchTexts::readings},
      {"statistics.txt", true, OpenMessage::kPlain, codes.statistics_size,
       "did not read entire statistics\n", &BatchTexts::statistics},
  };
  for (const BatchFile& spec : files) {
    if (load_one(prefix, folder, codes, spec, texts) < 0) return -1;
  }
  return 0;
}

}  // namespace g2x
