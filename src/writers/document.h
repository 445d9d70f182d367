// The download document frame and the converter run shared by all families.
#ifndef GAUGE2XML_WRITERS_DOCUMENT_H_
#define GAUGE2XML_WRITERS_DOCUMENT_H_

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "reader/batch_folders.h"

namespace g2x {

/// An open download document. Writes are buffered; every line feed is
/// stored as CR LF, as a text-mode file would store it. A document without
/// a file keeps everything written in `pending`: a block rendered once and
/// written many times.
struct Document {
  platform::OutputFile output;
  std::FILE* file = nullptr;  // output.file while the document is open
  std::string pending;
  bool failed = false;
  // Set when a PA2 block went in. Values are escaped, so only such a block
  // can put its opening tag into the document.
  bool pa2_block = false;
};

/// Writes fixed markup.
void doc_write(Document* doc, std::string_view text);
/// Writes a value from the input as append_xml_value does.
void doc_write_escaped(Document* doc, std::string_view value);
/// Writes a decimal integer.
void doc_write_number(Document* doc, long long value);
/// Writes the printf "%f" form of a number.
void doc_write_fixed(Document* doc, double value);
/// Writes text already in document form, line ends as CR LF: markup of
/// the per-reading paths, or a rendered block.
void doc_write_raw(Document* doc, std::string_view text);
/// Writes "<tag>value</tag>\n" with the value escaped.
void doc_element(Document* doc, std::string_view tag, std::string_view value);

/// What tells one converter from another, apart from its batch writer.
struct Family {
  ConverterCodes codes;
  const char* file_name;
  const char* protocol_line;
  const char* total_readings_line;
  int relocation_code;  // 0: no relocation pass after closing
  bool echo_statistics;
  int (*accepts)(std::string_view probe_type);
};

/// Creates the document in the application-data folder and writes its head.
/// Returns 0, or -1 after printing the family's open message.
int open_download_document(const Family& family, Document* doc);

/// Writes gage_type, gage_sn (from the header's "gageSN") and the total
/// readings line.
void write_gauge_elements(Document* doc, const char* header,
                          const char* total_readings_line);

/// Writes the closing line (when `complete`) and closes the file. Returns 0,
/// or -1 after printing the write-failure message of the family's document;
/// the old document is then kept.
int close_download_document(Document* doc, const char* file_name, bool complete);

/// Puts the closed document in the old one's place. Returns 0, or -1 after
/// printing the write-failure message; the old document is then kept.
int replace_download_document(Document* doc, const char* file_name);

/// What a family's batch writer is given for one batch folder of its family.
struct BatchContext {
  Document* doc;
  const BatchTexts* texts;
  std::string folder_name;  // narrow
  std::string* field;       // the converter's field buffer
  int* batch_status;
  bool* gauge_pending;
  const Family* family;
};

/// Writes the gauge elements from this batch's header if still pending.
void ensure_gauge_elements(const BatchContext& ctx);

using BatchWriter = std::function<void(const BatchContext&)>;

/// Scans the root path, writes the document's frame and hands every batch
/// folder of the family to `write_batch`. Returns -1 after a failure, else
/// the batch status the last batch folder left.
int run_converter(const platform::Path& root, const Family& family,
                  const BatchWriter& write_batch);

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_DOCUMENT_H_
