// Finding the batch folders under the root path and loading their texts.
#ifndef GAUGE2XML_READER_BATCH_FOLDERS_H_
#define GAUGE2XML_READER_BATCH_FOLDERS_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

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
/// Each ends at its first NUL byte.
struct BatchTexts {
  std::string header;
  std::string readings;
  std::string statistics;
};

/// The root path cut at its first double quote, with a separator appended.
platform::Path make_root_prefix(const platform::Path& root);

/// Starts enumerating the root folder; on failure prints the scan message
/// and returns -1. Once the enumeration has started, calls `on_started` (the
/// converter opens its document there) and returns -1 if that fails. Then
/// collects the names of the batch folders, sorted, into *list.
int scan_batch_folders(const platform::Path& root, const ConverterCodes& codes,
                       const std::function<int()>& on_started,
                       platform::Path* prefix, std::vector<platform::Path>* list);

/// Orders two batch folder names by unsigned code units; a name comes
/// before every longer name that begins with it. Returns -1, 0 or 1.
int compare_batch_folders(const platform::Path& a, const platform::Path& b);

/// Reads header.txt, readings.txt and statistics.txt of one batch folder.
/// Returns 0, or -1 after printing the failure.
int load_batch_texts(const platform::Path& prefix, const platform::Path& folder,
                     const ConverterCodes& codes, BatchTexts* texts);

/// Applies the text-mode read rules to raw bytes: CR LF becomes LF, a lone
/// CR stays, and the first 0x1A byte ends the text.
void apply_text_mode(std::string* bytes);

/// Narrow form of a path for messages and the document.
std::string narrow_path(const platform::Path& path);

}  // namespace g2x

#endif  // GAUGE2XML_READER_BATCH_FOLDERS_H_
