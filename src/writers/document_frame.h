// The download document from open to commit: its temporary file, head,
// gauge elements, closing line, the family's finishing step and the
// replacement of the old document.
#ifndef GAUGE2XML_WRITERS_DOCUMENT_FRAME_H_
#define GAUGE2XML_WRITERS_DOCUMENT_FRAME_H_

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "writers/markup.h"
#include "writers/memory_budget.h"
#include "writers/work_pool.h"
#include "writers/write_behind.h"

namespace g2x {

/// How a document ended: in the old one's place, or the old one kept.
enum class DocumentEnd {
  kReplaced,
  kWriteFailed,    // a write or the family's last step failed
  kReplaceFailed,  // written whole, but it could not take the old one's place
};

/// How a family's last step on its closed document ended.
enum class FinishStep {
  kDone,    // the document may replace the old one
  kBroken,  // the file was left broken: the old document stays
};

/// The family's last step on the closed document, given the file that holds
/// its bytes (only its size() and reopen() apply). Called once, on the
/// thread that owns the document.
using FinishDocument = std::function<FinishStep(platform::DocumentFile& closed_file)>;

/// One download document being written, from open_download_document to
/// close_download_document. It owns its temporary file and the buffer in
/// front of it: until the document replaces the old one, dropping it (a
/// failure, an exception) removes the temporary file, so the old document
/// stays. One thread at a time.
class DownloadDocument {
 public:
  DownloadDocument(const DownloadDocument&) = delete;
  DownloadDocument& operator=(const DownloadDocument&) = delete;
  ~DownloadDocument() = default;

  /// Where the batch elements are written. Valid while the document lives.
  Markup& markup() { return markup_; }

  /// From here on its file is written on `pool`'s workers, behind the
  /// thread writing the document (WriteBehind), in the same bytes; what is
  /// queued counts against `budget`. Both outlive the document.
  void write_behind(WorkPool& pool, MemoryBudget& budget);
  /// Where written behind: writes what waits to be written on this thread,
  /// unless a worker is writing it.
  void write_pending() {
    if (behind_) behind_->write_pending();
  }

  friend std::unique_ptr<DownloadDocument> open_download_document(
      platform::Console& console, platform::FileSystem& files,
      const std::optional<platform::Path>& folder, std::string_view file_name,
      std::string_view protocol_line);
  friend bool finish_download_document(platform::Console& console, DownloadDocument& doc,
                                       const FinishDocument& finish_step);
  friend DocumentEnd commit_download_document(platform::Console& console,
                                              DownloadDocument& doc);

 private:
  DownloadDocument(std::string_view file_name, std::unique_ptr<platform::DocumentFile> file)
      : file_name_(file_name), file_(std::move(file)), markup_(file_.get()) {}
  // Drops the temporary file and prints the write failure.
  void discard(platform::Console& console);

  std::string_view file_name_;  // a literal of the family table
  bool finished_ = false;
  std::unique_ptr<platform::DocumentFile> file_;
  std::unique_ptr<WriteBehind> behind_;  // in front of file_, where there is one
  Markup markup_;  // writes to file_ or behind_, so it is declared after them
};

/// Creates `file_name` through `files` in `folder` (the application-data
/// folder; none: the document cannot be opened) and writes the head up to
/// `protocol_line`. Returns nothing after printing the open failure.
std::unique_ptr<DownloadDocument> open_download_document(
    platform::Console& console, platform::FileSystem& files,
    const std::optional<platform::Path>& folder, std::string_view file_name,
    std::string_view protocol_line);

/// Writes the closing line, closes the file and runs `finish_step` on it;
/// false, with the write failure printed and the temporary file gone, where
/// that failed. Documents beside each other may be finished on several
/// threads at once, each by one.
bool finish_download_document(platform::Console& console, DownloadDocument& doc,
                              const FinishDocument& finish_step);

/// Puts the finished document in the old one's place, or prints why not;
/// kWriteFailed where it did not finish.
DocumentEnd commit_download_document(platform::Console& console, DownloadDocument& doc);

/// Finishes the document and commits it.
DocumentEnd close_download_document(platform::Console& console, DownloadDocument& doc,
                                    const FinishDocument& finish_step);

/// Writes gage_type, gage_sn (from the header's "gageSN") and the total
/// readings line.
void write_gauge_elements(Markup& doc, std::string_view header,
                          std::string_view total_readings_line);

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_DOCUMENT_FRAME_H_
