/*
 * Carries a download document from an empty temporary file to its place on disk. Opening puts the
 * fixed head into the markup buffer, and the caller adds elements through that same buffer.
 * Finishing adds the closing tag, empties the buffer and closes the file before the family's step
 * sees it. Only a finish that succeeds sets `finished_`, and commit turns away a document without
 * it.
 */
#include "writers/document_frame.h"

#include <string>
#include <utility>

#include "reader/header.h"
#include "text/messages.h"

namespace g2x {
namespace {

// kCannotOpenFile or kCannotWriteFile with the document's name.
void report_output_failure(platform::Console& console, const char* format,
                           std::string_view file_name) {
  // The length goes ahead of the pointer, as an int, because a view need not end in a null
  // character.
  console.printf(format, static_cast<int>(file_name.size()), file_name.data());
}

}  // namespace

std::unique_ptr<DownloadDocument> open_download_document(
    platform::Console& console, platform::FileSystem& files,
    const std::optional<platform::Path>& folder, std::string_view file_name,
    std::string_view protocol_line) {
  platform::OpenedDocument opened;
  if (folder) opened = files.open_document(*folder, file_name);
  // A refused write and a full disk print the write message, any other failure the open message.
  // Without a folder, the result `opened` starts with is what is tested.
  if (opened.result != platform::OutputOpen::kOpened) {
    report_output_failure(console,
                          opened.result == platform::OutputOpen::kCannotWrite ||
                                  opened.result == platform::OutputOpen::kOutOfSpace
                              ? messages::kCannotWriteFile
                              : messages::kCannotOpenFile,
                          file_name);
    return nullptr;
  }
  // The constructor is private and open to this friend, so make_unique could not call it.
  std::unique_ptr<DownloadDocument> doc(
      new DownloadDocument(file_name, std::move(opened.file)));
  doc->markup_.text("<?xml version=\"1.0\"?>\n");
  doc->markup_.text("<?xml: stylesheet type=\"text/xsl\" href=\"download.xsl\" ?>\n");
  doc->markup_.text("<download>\n");
  doc->markup_.text(protocol_line);
  return doc;
}

void DownloadDocument::write_behind(WorkPool& pool, MemoryBudget& budget) {
  // The document keeps ownership; the markup gets a bare pointer, so `behind_` has to exist first
  // and outlive it.
  behind_ = std::make_unique<WriteBehind>(*file_, pool, budget);
  markup_.write_behind(behind_.get());
}

void DownloadDocument::discard(platform::Console& console) {
  file_->discard();
  report_output_failure(console, messages::kCannotWriteFile, file_name_);
}

bool finish_download_document(platform::Console& console, DownloadDocument& doc,
                              const FinishDocument& finish_step) {
  doc.markup_.text("</download>\n");
  // The order matters: flushing may hand bytes to `behind_`, which must drain before the file
  // closes. A failure skips no later step here: if the flush fails, the file is still drained and
  // closed, but `finish_step` is not run.
  bool written = doc.markup_.flush();
  if (doc.behind_ && !doc.behind_->drain()) written = false;
  if (!doc.file_->close()) written = false;
  if (!written || finish_step(*doc.file_) == FinishStep::kBroken) {
    doc.discard(console);
    return false;
  }
  doc.finished_ = true;
  return true;
}

DocumentEnd commit_download_document(platform::Console& console, DownloadDocument& doc) {
  // Nothing is printed here, as a failed finish has already reported it.
  if (!doc.finished_) return DocumentEnd::kWriteFailed;
  if (!doc.file_->commit()) {
    // The text is the same as for a failed write; only the returned value tells the two apart.
    report_output_failure(console, messages::kCannotWriteFile, doc.file_name_);
    return DocumentEnd::kReplaceFailed;
  }
  return DocumentEnd::kReplaced;
}

DocumentEnd close_download_document(platform::Console& console, DownloadDocument& doc,
                                    const FinishDocument& finish_step) {
  if (!finish_download_document(console, doc, finish_step)) return DocumentEnd::kWriteFailed;
  return commit_download_document(console, doc);
}

void write_gauge_elements(Markup& doc, std::string_view header,
                          std::string_view total_readings_line) {
  doc.text("<gage_type>Varnometer|QX51</gage_type>\n");
  // The converter run calls this once, so the serial number is that of the first batch that lists
  // a set.
  doc.element("gage_sn", parse_header_data(header, "gageSN"));
  doc.text(total_readings_line);
}

}  // namespace g2x
