/*
 * Builds one download document in a memory buffer that spills to an output file, then puts that
 * file in place of the old document. The converter run opens the document while the root is
 * scanned, hands each accepted batch folder to the family's writer callback, closes the file, runs
 * the PA2 relocation on it where the family asks for one, and commits it last. Write errors are
 * not returned by the write functions: they set a flag on the document, which closing turns into a
 * failure, so the old document is replaced only after a close without errors.
 */
#include "writers/document.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "reader/header.h"
#include "reader/numbers.h"
#include "writers/pa2.h"
#include "writers/xml_value.h"

namespace g2x {
namespace {

// Compared after an append, so the buffer can pass 1,048,576 bytes before it is written out.
constexpr std::size_t kFlushAt = 1 << 20;

// The failed flag is sticky: after one short write nothing more goes to the file, and the loss is
// reported at closing.
void write_out(Document* doc, std::string_view bytes) {
  if (!doc->failed &&
      std::fwrite(bytes.data(), 1, bytes.size(), doc->file) != bytes.size()) {
    doc->failed = true;
  }
}

// Without an open file the buffer is kept, so text then simply gathers in memory.
void flush_pending(Document* doc) {
  if (doc->file == nullptr || doc->pending.empty()) return;
  write_out(doc, doc->pending);
  doc->pending.clear();
}

void flush_if_full(Document* doc) {
  if (doc->pending.size() >= kFlushAt) flush_pending(doc);
}

// Turns each "\n" into "\r\n": "a\nb", 3 bytes, becomes 4. Callers pass bare line feeds, since a
// "\r" already there is kept and would be doubled.
void append_translated(std::string* out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
    const char* nl = static_cast<const char*>(found);
    out->append(p, nl);
    out->append("\r\n", 2);
    p = nl + 1;
  }
  out->append(p, end);
}

}  // namespace

void doc_write(Document* doc, std::string_view text) {
  append_translated(&doc->pending, text);
  flush_if_full(doc);
}

void doc_write_escaped(Document* doc, std::string_view value) {
  append_xml_value(&doc->pending, value);
  flush_if_full(doc);
}

// The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
// of room. No flush check here: the next text write or the close does it.
void doc_write_number(Document* doc, long long value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  doc->pending.append(digits, result.ptr);
}

void doc_write_fixed(Document* doc, double value) {
  append_f(&doc->pending, value);
}

void doc_write_raw(Document* doc, std::string_view text) {
  // A large block goes out as it is instead of through the buffer.
  if (doc->file != nullptr && text.size() >= kFlushAt) {
    // What is pending was written earlier and must reach the file before the block, or the bytes
    // would change order.
    flush_pending(doc);
    write_out(doc, text);
    return;
  }
  doc->pending.append(text);
  flush_if_full(doc);
}

// Appends straight to the buffer, so it writes "\r\n" itself. Only the value goes through the XML
// conversion; the tag is copied as given and must already be a valid name.
void doc_element(Document* doc, std::string_view tag, std::string_view value) {
  std::string& out = doc->pending;
  out.push_back('<');
  out.append(tag);
  out.push_back('>');
  append_xml_value(&out, value);
  out.append("</", 2);
  out.append(tag);
  out.append(">\r\n", 3);
  flush_if_full(doc);
}

int open_download_document(const Family& family, Document* doc) {
  platform::Path path;
  std::string narrow;
  // Stays at this value when the path cannot be built or narrowed, so those cases are reported
  // like a failed open.
  platform::OutputOpen opened = platform::OutputOpen::kCannotOpen;
  if (platform::document_path(family.file_name, &path) &&
      platform::wide_to_narrow(path, &narrow)) {
    opened = platform::open_output(narrow, &doc->output);
  }
  if (opened != platform::OutputOpen::kOpened) {
    platform::console_printf(opened == platform::OutputOpen::kCannotWrite
                                 ? "cannot write output file %s\n"
                                 : "cannot open output file %s\n",
                             family.file_name);
    return -1;
  }
  doc->file = doc->output.file;
  doc->failed = false;
  doc->pending.clear();
  doc_write(doc, "<?xml version=\"1.0\"?>\n");
  doc_write(doc, "<?xml: stylesheet type=\"text/xsl\" href=\"download.xsl\" ?>\n");
  doc_write(doc, "<download>\n");
  doc_write(doc, family.protocol_line);
  return 0;
}

void write_gauge_elements(Document* doc, const char* header,
                          const char* total_readings_line) {
  std::string serial;
  parse_header_data(&serial, header, "gageSN");
  doc_write(doc, "<gage_type>Varnometer|QX51</gage_type>\n");
  doc_element(doc, "gage_sn", serial);
  doc_write(doc, total_readings_line);
}

// The flag belongs to the whole run, not to the batch, so the first batch that gets here supplies
// the serial number and later calls do nothing.
void ensure_gauge_elements(const BatchContext& ctx) {
  if (!*ctx.gauge_pending) return;
  write_gauge_elements(ctx.doc, ctx.texts->header.c_str(),
                       ctx.family->total_readings_line);
  *ctx.gauge_pending = false;
}

namespace {

// Drops the temporary file, so the old document stays, and says so.
int report_write_failure(Document* doc, const char* file_name) {
  platform::discard_output(&doc->output);
  platform::console_printf("cannot write output file %s\n", file_name);
  return -1;
}

}  // namespace

int close_download_document(Document* doc, const char* file_name, bool complete) {
  if (doc->file == nullptr) return 0;
  if (complete) doc_write(doc, "</download>\n");
  flush_pending(doc);
  // Closing can fail even after every write went through, so it counts as a write failure too.
  if (!platform::close_output(&doc->output)) doc->failed = true;
  doc->file = nullptr;
  if (doc->failed) return report_write_failure(doc, file_name);
  return 0;
}

int replace_download_document(Document* doc, const char* file_name) {
  if (platform::commit_output(&doc->output)) return 0;
  platform::console_printf("cannot write output file %s\n", file_name);
  return -1;
}

namespace {

// The relocation pass over the closed document, then its replacement.
int finish_document(const Family& family, Document* doc) {
  Relocation relocation = Relocation::kDone;
  if (family.relocation_code != 0) {
    relocation = relocate_pa2_block(family.codes.name, doc->output.path,
                                    family.relocation_code, doc->pa2_block);
  }
  if (relocation == Relocation::kWriteFailed) {
    return report_write_failure(doc, family.file_name);
  }
  // A failed lookup still lets the document replace the old one, but the run returns -1; a failed
  // write has already dropped it above.
  if (replace_download_document(doc, family.file_name) < 0) return -1;
  return relocation == Relocation::kLookupFailed ? -1 : 0;
}

}  // namespace

int run_converter(const platform::Path& root, const Family& family,
                  const BatchWriter& write_batch) {
  int batch_status = 0;
  bool gauge_pending = true;
  Document doc;
  platform::Path prefix;
  std::vector<platform::Path> folders;
  auto open = [&] { return open_download_document(family, &doc); };
  if (scan_batch_folders(root, family.codes, open, &prefix, &folders) < 0) return -1;

  std::string field;
  for (const platform::Path& folder : folders) {
    BatchTexts texts;
    if (load_batch_texts(prefix, folder, family.codes, &texts) < 0) {
      // The document stays as far as it got, without its closing line.
      if (close_download_document(&doc, family.file_name, false) == 0) {
        replace_download_document(&doc, family.file_name);
      }
      return -1;
    }
    if (family.echo_statistics) {
      platform::console_write("[");
      platform::console_write(texts.statistics);
      platform::console_write("]\n");
    }
    batch_status = parse_header_data(&field, texts.header.c_str(), "probeType");
    if (family.accepts(field) != 1) continue;
    // Points at locals of this iteration and of the run, so the writer must not keep the context
    // or its pointers after it returns.
    BatchContext ctx{&doc,           &texts,         narrow_path(folder), &field,
                     &batch_status, &gauge_pending, &family};
    write_batch(ctx);
  }

  if (close_download_document(&doc, family.file_name, true) < 0) return -1;
  if (finish_document(family, &doc) < 0) return -1;
  return batch_status;
}

}  // namespace g2x
