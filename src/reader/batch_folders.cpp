#include "reader/batch_folders.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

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

std::optional<BatchFolders> scan_batch_folders(platform::Console& console,
                                               const Path& root,
                                               const ConverterCodes& codes,
                                               const std::function<bool()>& on_started) {
  BatchFolders folders;
  folders.prefix = make_root_prefix(root);
  platform::DirScanPtr scan;
  int error = platform::dir_open(folders.prefix, &scan);
  if (error != 0) {
    console.printf("%s %d: FindFirstFile() error %d \n", codes.name, codes.scan, error);
    return std::nullopt;
  }
  if (!on_started()) return std::nullopt;

  Path name;
  bool is_dir = false;
  while (platform::dir_next(scan.get(), &name, &is_dir)) {
    if (!is_dir || name.empty() || name[0] != 'B') continue;
    folders.names.push_back(name);
  }
  std::sort(folders.names.begin(), folders.names.end(),
            [](const Path& a, const Path& b) { return compare_batch_folders(a, b) < 0; });
  return folders;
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

// How each file of a batch folder is read and reported.
struct FileRules {
  const char* file_name;
  bool text_mode;
  OpenMessage open_message;
  int ConverterCodes::*size_code;
  const char* short_read_message;
};

constexpr FileRules kFileRules[] = {
    {"header.txt", true, OpenMessage::kWithCode, &ConverterCodes::header_size,
     "did not read entire header\n"},
    {"readings.txt", false, OpenMessage::kPlain, &ConverterCodes::readings_size,
     "did not read entire readings\n"},
    {"statistics.txt", true, OpenMessage::kPlain, &ConverterCodes::statistics_size,
     "did not read entire statistics\n"},
};

void report_open_failure(platform::Console& console, const ConverterCodes& codes,
                         const FileRules& rules, const Path& path) {
  if (rules.open_message == OpenMessage::kWithCode) {
    console.printf("%s %d: cannot open output file %s\n", codes.name, codes.header_open,
                   narrow_path(path).c_str());
  } else {
    console.printf("cannot open output file %s\n", narrow_path(path).c_str());
  }
}

// Reads `size` bytes into *text, or through a small buffer when the text is
// not kept. Returns the count read; the stream's error flag tells failures.
std::size_t read_text(std::FILE* file, std::uint32_t size, Keep keep, std::string* text) {
  if (keep == Keep::kText) {
    // One read of the whole file: a stream buffer would only add a copy.
    std::setvbuf(file, nullptr, _IONBF, 0);
    text->assign(size, '\0');
    return size == 0 ? 0 : std::fread(text->data(), 1, size, file);
  }
  std::string piece(std::min<std::uint32_t>(size, 1 << 20), '\0');
  std::size_t got = 0;
  while (got < size) {
    std::size_t want = std::min<std::size_t>(piece.size(), size - got);
    std::size_t read = std::fread(piece.data(), 1, want, file);
    got += read;
    if (read != want) break;
  }
  return got;
}

}  // namespace

std::optional<std::string> load_batch_file(platform::Console& console, const Path& prefix,
                                           const Path& folder, const ConverterCodes& codes,
                                           BatchFile which, Keep keep) {
  const FileRules& rules = kFileRules[static_cast<int>(which)];
  Path path = prefix + folder;
  path.push_back(platform::kPathSeparator);
  path += platform::path_from_ascii(rules.file_name);

  std::unique_ptr<std::FILE, FileCloser> file(platform::open_input_file(path));
  if (!file) {
    report_open_failure(console, codes, rules, path);
    return std::nullopt;
  }
  std::uint32_t size = 0;
  int error = platform::file_size(path, &size);
  if (error != 0) {
    console.printf("%s %d: FindFirstFile() error %d \n", codes.name, codes.*rules.size_code,
                   error);
    return std::nullopt;
  }
  std::string text;
  std::size_t got = read_text(file.get(), size, keep, &text);
  // An empty size still probes the file, so that a folder in a file's place
  // is reported rather than read as an empty text.
  if (size == 0) std::fgetc(file.get());
  if (std::ferror(file.get())) {
    console.write(rules.short_read_message);
    return std::nullopt;
  }
  if (keep == Keep::kNothing) return std::string();
  text.resize(got);
  if (rules.text_mode) apply_text_mode(&text);
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

std::optional<BatchTexts> load_batch_texts(platform::Console& console, const Path& prefix,
                                           const Path& folder, const ConverterCodes& codes) {
  BatchTexts texts;
  for (auto [which, text] : {std::pair{BatchFile::kHeader, &texts.header},
                             std::pair{BatchFile::kReadings, &texts.readings},
                             std::pair{BatchFile::kStatistics, &texts.statistics}}) {
    std::optional<std::string> loaded =
        load_batch_file(console, prefix, folder, codes, which, Keep::kText);
    if (!loaded) return std::nullopt;
    *text = std::move(*loaded);
  }
  return texts;
}

}  // namespace g2x
