// The download document around the batch elements: its file, head, gauge
// elements and closing line.
#ifndef GAUGE2XML_WRITERS_DOCUMENT_FRAME_H_
#define GAUGE2XML_WRITERS_DOCUMENT_FRAME_H_

#include <memory>
#include <string_view>

#include "platform/platform.h"
#include "writers/family.h"
#include "writers/markup.h"

namespace g2x {

/// An open download document. Until it is replaced, dropping it (a failure,
/// an exception) removes its temporary file, so the old document stays.
struct Document {
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() { platform::discard_output(&output); }

  platform::OutputFile output;
  Markup markup;
};

/// Creates the family's document in the application-data folder and writes
/// its head. Returns nothing after printing the family's open message.
std::unique_ptr<Document> open_download_document(platform::Console& console,
                                                 const Family& family);

/// Writes gage_type, gage_sn (from the header's "gageSN") and the total
/// readings line.
void write_gauge_elements(Markup& doc, std::string_view header,
                          std::string_view total_readings_line);

/// Writes the closing line and closes the file. Returns false after
/// printing the write-failure message of the family's document; the old
/// document is then kept.
bool close_download_document(platform::Console& console, Document& doc,
                             std::string_view file_name);

/// Puts the closed document in the old one's place. Returns false after
/// printing the write-failure message; the old document is then kept.
bool replace_download_document(platform::Console& console, Document& doc,
                               std::string_view file_name);

/// Drops the closed document, so the old one stays, and prints the
/// write-failure message.
void discard_download_document(platform::Console& console, Document& doc,
                               std::string_view file_name);

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_DOCUMENT_FRAME_H_
