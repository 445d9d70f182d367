#include "reader/batch_folders.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "text/messages.h"
#include "text/paths.h"

namespace g2x {

using platform::Path;

std::optional<Path> make_root_prefix(const Path& root) {
  // Without a quote, find gives npos and substr returns the whole root. With the cut on, a root of
  // data" x becomes data, and a root that starts with a quote becomes empty.
  Path prefix = platform::kRootCutAtQuote
                    ? root.substr(0, root.find(static_cast<platform::PathChar>('"')))
                    : root;
  // An empty root would list the file system's (or the drive's) root.
  if (prefix.empty()) return std::nullopt;
  prefix.push_back(platform::kPathSeparator);
  return prefix;
}

std::strong_ordering compare_batch_folders(const Path& a, const Path& b) {
  using Unit = std::make_unsigned_t<platform::PathChar>;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Where char is signed, byte 0xC3 would compare as -61 and sort before "A"; as an unsigned
    // unit it is 195 and sorts after it.
    const auto x = static_cast<Unit>(a[i]);
    const auto y = static_cast<Unit>(b[i]);
    if (x != y) return x <=> y;
  }
  return a.size() <=> b.size();
}

platform::Outcome<BatchFolderScan> start_batch_folder_scan(platform::FileSystem& files,
                                                           const Path& root) {
  std::optional<Path> prefix = make_root_prefix(root);
  if (!prefix) return platform::Outcome<BatchFolderScan>::failure(platform::kMissingFolderError);
  platform::Outcome<std::unique_ptr<platform::FolderListing>> listing =
      files.open_folder(*prefix);
  if (!listing.ok()) return platform::Outcome<BatchFolderScan>::failure(listing.error());
  return BatchFolderScan{std::move(*prefix), std::move(listing.value())};
}

void report_scan_failure(platform::Console& console, const ConverterCodes& codes, int error) {
  console.printf(messages::kLookupError, codes.name, codes.scan, error);
}

BatchFolders collect_batch_folders(BatchFolderScan scan) {
  BatchFolders folders{std::move(scan.prefix), {}};
  while (std::optional<platform::FolderEntry> entry = scan.listing->next()) {
    // The empty check must precede the look at name[0]. The match is case-sensitive: "B7" is kept,
    // "b7" is skipped.
    if (!entry->is_dir || entry->name.empty() || entry->name[0] != 'B') continue;
    folders.names.push_back(std::move(entry->name));
  }
  // Names compare as text, not as numbers: "B1", "B10", "B2".
  std::sort(folders.names.begin(), folders.names.end(),
            [](const Path& a, const Path& b) { return compare_batch_folders(a, b) < 0; });
  return folders;
}

void apply_text_mode(std::string* bytes) {
  std::string& s = *bytes;
  // Most texts have neither byte: nothing before the first of them moves.
  const std::size_t cr = s.find('\r');
  const std::size_t eof = s.find('\x1a');
  std::size_t out = std::min(std::min(cr, eof), s.size());
  for (std::size_t in = out; in < s.size(); ++in) {
    char c = s[in];
    if (c == '\x1a') break;
    if (c == '\r' && in + 1 < s.size() && s[in + 1] == '\n') continue;
    s[out++] = c;
  }
  s.resize(out);
}

namespace {

enum class OpenMessage { kWithCode, kPlain };

// How each file of a batch folder is read and reported.
struct FileRules {
  const char* file_name;
  bool text_mode;
  OpenMessage open_message;
  int ConverterCodes::*size_code;
  const char* short_read_message;
  std::string BatchTexts::*text;
};

// Indexed by the value of BatchFile, so the rows must stay in the order of that enum.
constexpr FileRules kFileRules[] = {
    {"header.txt", true, OpenMessage::kWithCode, &ConverterCodes::header_size,
     messages::kShortHeader, &BatchTexts::header},
    {"readings.txt", false, OpenMessage::kPlain, &ConverterCodes::readings_size,
     messages::kShortReadings, &BatchTexts::readings},
    {"statistics.txt", true, OpenMessage::kPlain, &ConverterCodes::statistics_size,
     messages::kShortStatistics, &BatchTexts::statistics},
};

// The piece a file is read in: small enough to stay in the processor's
// cache between the read and the copy into the text, which then needs no
// zero fill beforehand.
constexpr std::size_t kReadPiece = std::size_t{128} << 10;

// Files from this size on are read in pieces side by side, where there are
// threads to: a large text's fresh memory costs more than copying into it,
// and each thread then pays for its own piece.
constexpr std::uint64_t kReadSideBySideFrom = std::uint64_t{8} << 20;
constexpr std::size_t kSideBySidePiece = std::size_t{2} << 20;

// Reads the bytes of piece `i` (of kSideBySidePiece bytes from the file's
// start, the last one short) into `text`, or through where it is null;
// how many it read.
std::size_t read_piece_at(platform::InputFile& file, std::size_t size, std::size_t i,
                          char* text) {
  const std::size_t first = i * kSideBySidePiece;
  const std::size_t want = std::min(kSideBySidePiece, size - first);
  if (text != nullptr) return file.read_at(first, text + first, want);
  const auto scratch = std::make_unique_for_overwrite<char[]>(kReadPiece);
  std::size_t got = 0;
  while (got < want) {
    const std::size_t step = std::min(kReadPiece, want - got);
    const std::size_t read = file.read_at(first + got, scratch.get(), step);
    got += read;
    if (read != step) break;
  }
  return got;
}

// read_text of a large file, its pieces read side by side: the text ends
// where the first piece the file did not fill does, as one read from the
// start would end there.
void read_text_side_by_side(platform::InputFile& file, std::size_t size, bool keep,
                            const SideBySide& side_by_side, std::string* text) {
  const std::size_t count = (size + kSideBySidePiece - 1) / kSideBySidePiece;
  std::vector<std::size_t> got(count);
  auto fill = [&](char* bytes, std::size_t) {
    const auto piece = [&](std::size_t i) { got[i] = read_piece_at(file, size, i, bytes); };
    try {
      side_by_side(count, piece);
    } catch (...) {
      // Threads it could not have: each piece read again here.
      for (std::size_t i = 0; i < count; ++i) piece(i);
    }
    std::size_t filled = 0;
    for (std::size_t i = 0; i < count; ++i) {
      filled += got[i];
      if (got[i] != std::min(kSideBySidePiece, size - i * kSideBySidePiece)) break;
    }
    return filled;
  };
  if (!keep) {
    fill(nullptr, size);
    return;
  }
  text->clear();
  text->resize_and_overwrite(size, fill);
}

// Reads up to `size` bytes into *text, or through without keeping them,
// stopping early at the file's end; the file tells failures.
void read_text(platform::InputFile& file, std::uint64_t size, bool keep,
               const SideBySide& side_by_side, std::string* text) {
  if (side_by_side && size >= kReadSideBySideFrom && size <= SIZE_MAX) {
    read_text_side_by_side(file, static_cast<std::size_t>(size), keep, side_by_side, text);
    return;
  }
  if (keep) {
    text->clear();
    text->reserve(static_cast<std::size_t>(size));
  }
  const auto piece_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kReadPiece));
  const auto piece = std::make_unique_for_overwrite<char[]>(piece_size);
  std::uint64_t got = 0;
  while (got < size) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, size - got));
    const std::size_t read = file.read(piece.get(), want);
    if (keep) text->append(piece.get(), read);
    got += read;
    if (read != want) break;
  }
}

// Where one file of a batch folder is.
Path batch_file_path(const Path& prefix, const Path& folder, const FileRules& rules) {
  Path path = prefix + folder;
  path.push_back(platform::kPathSeparator);
  path += platform::path_from_ascii(rules.file_name);
  return path;
}

// Reads one file into its text of `load`; false when it failed.
bool read_batch_file(platform::FileSystem& files, const Path& prefix, const Path& folder,
                     BatchFile which, const ReadPlan& plan, const SideBySide& side_by_side,
                     FolderLoad* load) {
  const FileRules& rules = kFileRules[static_cast<int>(which)];
  const Path path = batch_file_path(prefix, folder, rules);
  auto fail = [&](LoadStep step, int error) {
    load->failure = LoadFailure{which, step, error, path};
    return false;
  };
  platform::Outcome<std::unique_ptr<platform::InputFile>> opened = files.open_input(path);
  if (!opened.ok()) return fail(LoadStep::kOpen, opened.error());
  platform::InputFile* file = opened.value().get();
  const platform::Outcome<std::uint64_t> looked_up = files.file_size(path);
  if (!looked_up.ok()) return fail(LoadStep::kSize, looked_up.error());
  const std::uint64_t size = looked_up.value();
  if (which == BatchFile::kReadings) load->readings_size = size;
  const bool keep = plan(which, load->texts.header, size) || which != BatchFile::kReadings;
  std::string& text = load->texts.*rules.text;
  read_text(*file, size, keep, which == BatchFile::kReadings ? side_by_side : SideBySide(),
            &text);
  // An empty size still probes the file, so that a folder in a file's place
  // is reported rather than read as an empty text.
  if (size == 0) {
    char probe;
    file->read(&probe, 1);
  }
  if (file->failed()) return fail(LoadStep::kRead, 0);
  if (!keep) {
    load->readings_kept = false;
    return true;
  }
  if (rules.text_mode) apply_text_mode(&text);
  return true;
}

}  // namespace

// Adds up sizes as stored, before text mode shortens anything: a header of "a\r\nb" counts 4 bytes
// here but 3 once loaded.
std::optional<std::uint64_t> batch_folder_size(platform::FileSystem& files, const Path& prefix,
                                               const Path& folder) {
  std::uint64_t bytes = 0;
  for (const FileRules& rules : kFileRules) {
    const platform::Outcome<std::uint64_t> size =
        files.file_size(batch_file_path(prefix, folder, rules));
    if (!size.ok()) return std::nullopt;
    bytes += size.value();
  }
  return bytes;
}

FolderLoad read_batch_folder(platform::FileSystem& files, const Path& prefix,
                             const Path& folder, const ReadPlan& plan,
                             const SideBySide& side_by_side) {
  FolderLoad load;
  for (BatchFile which : {BatchFile::kHeader, BatchFile::kReadings, BatchFile::kStatistics}) {
    if (!read_batch_file(files, prefix, folder, which, plan, side_by_side, &load)) break;
  }
  return load;
}

// Expects a failure recorded by read_batch_file. Only the header's open message carries a
// converter code; size failures pick their code through the table's member pointer.
void report_load_failure(platform::Console& console, const ConverterCodes& codes,
                         const LoadFailure& failure) {
  const FileRules& rules = kFileRules[static_cast<int>(failure.file)];
  switch (failure.step) {
    case LoadStep::kOpen:
      if (rules.open_message == OpenMessage::kWithCode) {
        console.printf(messages::kCannotOpenFileWithCode, codes.name, codes.header_open,
                       narrow_path(failure.path).c_str());
      } else {
        const std::string path = narrow_path(failure.path);
        // The path goes out as a length and a pointer, and the local string keeps those bytes
        // alive during the call.
        console.printf(messages::kCannotOpenFile, static_cast<int>(path.size()), path.data());
      }
      return;
    case LoadStep::kSize:
      console.printf(messages::kLookupError, codes.name, codes.*rules.size_code, failure.error);
      return;
    case LoadStep::kRead:
      console.write(rules.short_read_message);
      return;
  }
}

}  // namespace g2x
