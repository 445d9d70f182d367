// Finding the batch folders under the root path and loading their texts.
#ifndef GAUGE2XML_READER_BATCH_FOLDERS_H_
#define GAUGE2XML_READER_BATCH_FOLDERS_H_

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "reader/side_by_side.h"

namespace g2x {

/// A converter's name and its message codes for the scan and the loading.
struct ConverterCodes {
  const char* name;
  int scan;
  int header_open;
  int header_size;
  int readings_size;
  int statistics_size;
};

/// The three texts of one batch folder. Header and statistics were read in
/// text mode (CR LF became LF, 0x1A ended the text); readings byte for byte.
/// Each is a byte string of its full length: a NUL byte is a byte like any
/// other.
struct BatchTexts {
  std::string header;
  std::string readings;
  std::string statistics;

  /// The bytes the three texts hold together.
  std::uint64_t bytes() const {
    return std::uint64_t{header.size()} + readings.size() + statistics.size();
  }
};

/// The root path, on Windows cut at its first double quote (the command
/// line's \" artefact), with a separator appended; nothing when that leaves
/// no path at all, which is then a missing folder.
std::optional<platform::Path> make_root_prefix(const platform::Path& root);

/// The batch folders found under a root path.
struct BatchFolders {
  platform::Path prefix;              // the root prefix
  std::vector<platform::Path> names;  // sorted
};

/// A scan of the root folder whose enumeration has started.
struct BatchFolderScan {
  platform::Path prefix;  // the root prefix
  std::unique_ptr<platform::FolderListing> listing;
};

/// The scan's first step, done once for every converter: starts
/// enumerating the root folder. The system's error number where it cannot
/// be listed. The documents are opened between the two steps.
platform::Outcome<BatchFolderScan> start_batch_folder_scan(platform::FileSystem& files,
                                                           const platform::Path& root);

/// Prints a converter's message for a root that could not be listed.
void report_scan_failure(platform::Console& console, const ConverterCodes& codes, int error);

/// The scan's second step: the folders whose name begins with "B", in batch
/// folder order.
BatchFolders collect_batch_folders(BatchFolderScan scan);

/// Orders two batch folder names by unsigned code units; a name comes
/// before every longer name that begins with it.
std::strong_ordering compare_batch_folders(const platform::Path& a, const platform::Path& b);

/// The three files of a batch folder, in the order they are loaded.
enum class BatchFile { kHeader, kReadings, kStatistics };

/// The step of loading a file that failed.
enum class LoadStep { kOpen, kSize, kRead };

/// Where loading a batch folder stopped.
struct LoadFailure {
  BatchFile file;
  LoadStep step;
  int error = 0;        // the system's error number of a failed open or size lookup
  platform::Path path;  // the file
};

/// What loading a batch folder gave: the texts as far as they were read,
/// and the failure that stopped it, if any.
struct FolderLoad {
  BatchTexts texts;
  bool readings_kept = true;  // false: the readings were only read through
  std::uint64_t readings_size = 0;  // readings.txt's size, kept or not
  std::optional<LoadFailure> failure;
};

/// Called before each file of a batch folder is read, with the header as
/// far as it was read (empty while the header itself is next) and the
/// file's size; returns whether the file's text is kept. Only readings may
/// be read through instead (so that a failure is found as when kept):
/// header and statistics are always kept. A plan may count the memory a
/// kept text takes before it is read.
using ReadPlan =
    std::function<bool(BatchFile file, std::string_view header, std::uint64_t size)>;

/// The bytes header.txt, readings.txt and statistics.txt of one batch
/// folder hold together; none where a size cannot be looked up.
std::optional<std::uint64_t> batch_folder_size(platform::FileSystem& files,
                                               const platform::Path& prefix,
                                               const platform::Path& folder);

/// Reads header.txt, readings.txt and statistics.txt of one batch folder in
/// that order, stopping at the first failure. Prints nothing. A large
/// readings file is read in pieces through `side_by_side`, where there is
/// one; the text is that of one read from its start.
FolderLoad read_batch_folder(platform::FileSystem& files, const platform::Path& prefix,
                             const platform::Path& folder, const ReadPlan& plan,
                             const SideBySide& side_by_side = {});

/// Prints a converter's message for a failed load.
void report_load_failure(platform::Console& console, const ConverterCodes& codes,
                         const LoadFailure& failure);

/// Applies the text-mode read rules to raw bytes: CR LF becomes LF, a lone
/// CR stays, and the first 0x1A byte ends the text.
void apply_text_mode(std::string* bytes);

}  // namespace g2x

#endif  // GAUGE2XML_READER_BATCH_FOLDERS_H_
