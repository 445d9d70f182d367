/*
 * Turns the converters' reports into text for the person at the console and answers two questions
 * about them as a whole. Each message is built up in one string and handed to the console in a
 * single write. The summary puts its warning first, then the documents folder, then a line per
 * family.
 */
#include "driver/summary.h"

#include <algorithm>
#include <string>

namespace g2x {
namespace {

// Why a document was kept, in a few words.
std::string_view kept_because(DocumentFate fate) {
  switch (fate) {
    // Gives the empty text after the switch; document_line asks for a reason only when the fate is
    // another one.
    case DocumentFate::kReplaced:
      break;
    case DocumentFate::kRootUnreadable:
      return "the download folder could not be read";
    case DocumentFate::kCannotOpen:
      return "it could not be opened for writing";
    case DocumentFate::kWriteFailed:
      return "writing it failed";
    case DocumentFate::kReplaceFailed:
      return "the new one could not take its place";
    case DocumentFate::kOutOfMemory:
      return "out of memory";
  }
  return "";
}

std::string batch_count(std::size_t batches) {
  if (batches == 0) return "no batch";
  return std::to_string(batches) + (batches == 1 ? " batch" : " batches");
}

// "  download.4172.xml  replaced, 3 batches" and the like.
std::string document_line(std::string_view file_name, const ConverterReport& report) {
  std::string line = "  ";
  line.append(file_name);
  // Pads names to 17 characters and adds two spaces, so that the second column lines up: a name of
  // 12 gets 7 spaces, one of 17 or more gets 2. Taking the maximum first keeps the unsigned
  // subtraction from wrapping.
  line.append(std::max<std::size_t>(file_name.size(), 17) - file_name.size() + 2, ' ');
  if (report.fate != DocumentFate::kReplaced) {
    return line.append("kept: ").append(kept_because(report.fate)).append("\n");
  }
  line.append("replaced, ").append(batch_count(report.batches));
  if (report.load_failed) line.append(" (it ends where a batch folder could not be read)");
  return line.append("\n");
}

}  // namespace

// A single report with a batch folder settles the answer as false, and so does an empty list of
// reports.
bool root_held_no_batch(std::span<const ConverterReport> reports) {
  bool read = false;
  for (const ConverterReport& report : reports) {
    if (report.batch_folders > 0) return false;
    // These fates do not count as having read the root, so zero folders there proves nothing. Two
    // reports of kCannotOpen give false; one of them beside a kReplaced with no folders gives
    // true. A failed write or replacement still counts as a read.
    if (report.fate != DocumentFate::kRootUnreadable &&
        report.fate != DocumentFate::kCannotOpen && report.fate != DocumentFate::kOutOfMemory) {
      read = true;
    }
  }
  return read;
}

bool any_converter_failed(std::span<const ConverterReport> reports) {
  return std::any_of(reports.begin(), reports.end(),
                     [](const ConverterReport& report) { return report.failed(); });
}

// Expects `extra` to be at least 1; the caller decides whether there is anything to warn about.
void warn_extra_arguments(platform::Console& hints, std::string_view root, std::size_t extra) {
  std::string text = "gauge2xml: warning: converting \"";
  text.append(root).append("\"; ").append(std::to_string(extra));
  text.append(extra == 1 ? " more argument was" : " more arguments were");
  text.append(" ignored (put a path with spaces in double quotes)\n");
  hints.write(text);
}

void write_summary(platform::Console& hints, std::span<const Family> families,
                   std::span<const ConverterReport> reports, std::string_view root,
                   const std::optional<std::string>& folder) {
  std::string text;
  if (root_held_no_batch(reports)) {
    text.append("gauge2xml: warning: \"").append(root);
    text.append("\" holds no batch folder: the documents now hold no batch\n");
  }
  if (folder) {
    text.append("gauge2xml: documents folder ").append(*folder).append("\n");
  } else {
    text.append("gauge2xml: no folder for the documents was found\n");
  }
  // Reports are matched to families by position, so both must be in the same order; the loop stops
  // at the shorter of the two.
  for (std::size_t i = 0; i < families.size() && i < reports.size(); ++i) {
    text.append(document_line(families[i].file_name, reports[i]));
  }
  hints.write(text);
}

}  // namespace g2x
