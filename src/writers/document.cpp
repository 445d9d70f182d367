#include "writers/document.h"

#include <charconv>
#include <vector>

#include "reader/header.h"
#include "writers/pa2.h"

namespace g2x {
namespace {

constexpr std::size_t kFlushAt = 1 << 16;

void flush_pending(Document* doc) {
  if (doc->pending.empty()) return;
  if (doc->file != nullptr && !doc->failed &&
      std::fwrite(doc->pending.data(), 1, doc->pending.size(), doc->file) !=
          doc->pending.size()) {
    doc->failed = true;
  }
  doc->pending.clear();
}

void append_translated(std::string* out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string_view::npos;
       nl = text.find('\n', start)) {
    out->append(text.substr(start, nl - start));
    out->append("\r\n");
    start = nl + 1;
  }
  out->append(text.substr(start));
}

}  // namespace

void doc_write(Document* doc, std::string_view text) {
  append_translated(&doc->pending, text);
  if (doc->pending.size() >= kFlushAt) flush_pending(doc);
}

void doc_write_escaped(Document* doc, std::string_view value) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char* entity = nullptr;
    switch (value[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      default: continue;
    }
    append_translated(&doc->pending, value.substr(start, i - start));
    doc->pending.append(entity);
    start = i + 1;
  }
  append_translated(&doc->pending, value.substr(start));
  if (doc->pending.size() >= kFlushAt) flush_pending(doc);
}

void doc_write_number(Document* doc, long long value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  doc->pending.append(digits, result.ptr);
}

void doc_element(Document* doc, std::string_view tag, std::string_view value) {
  doc->pending.push_back('<');
  doc->pending.append(tag);
  doc->pending.push_back('>');
  doc_write_escaped(doc, value);
  doc->pending.append("</");
  doc->pending.append(tag);
  doc->pending.append(">\r\n");
}

int open_download_document(const Family& family, Document* doc) {
  platform::Path path;
  std::string narrow;
  std::FILE* file = nullptr;
  if (platform::document_path(family.file_name, &path) &&
      platform::wide_to_narrow(path, &narrow)) {
    file = platform::open_narrow_file(narrow, "wb");
  }
  if (file == nullptr) {
    platform::console_printf("cannot open output file %s\n", family.file_name);
    return -1;
  }
  doc->file = file;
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

void ensure_gauge_elements(const BatchContext& ctx) {
  if (!*ctx.gauge_pending) return;
  write_gauge_elements(ctx.doc, ctx.texts->header.c_str(),
                       ctx.family->total_readings_line);
  *ctx.gauge_pending = false;
}

int close_download_document(Document* doc, const char* file_name, bool complete) {
  if (doc->file == nullptr) return 0;
  if (complete) doc_write(doc, "</download>\n");
  flush_pending(doc);
  if (std::fflush(doc->file) != 0) doc->failed = true;
  if (std::fclose(doc->file) != 0) doc->failed = true;
  doc->file = nullptr;
  if (doc->failed) {
    platform::console_printf("cannot write output file %s\n", file_name);
    return -1;
  }
  return 0;
}

int run_converter(const platform::Path& root, const Family& family,
                  const BatchWriter& write_batch) {
  int batch_status = 0;
  bool gauge_pending = true;
  Document doc;
  platform::Path prefix;
  std::vector<platform::Path> folders;
  auto open = [&] { return open_download_document(family, &doc); };
  if (scan_batch_folders(root, family.codes, open, &prefix, &folders) < 0) {
    close_download_document(&doc, family.file_name, false);
    return -1;
  }

  std::string field;
  for (const platform::Path& folder : folders) {
    BatchTexts texts;
    if (load_batch_texts(prefix, folder, family.codes, &texts) < 0) {
      close_download_document(&doc, family.file_name, false);
      return -1;
    }
    if (family.echo_statistics) {
      platform::console_write("[");
      platform::console_write(texts.statistics);
      platform::console_write("]\n");
    }
    batch_status = parse_header_data(&field, texts.header.c_str(), "probeType");
    if (family.accepts(field) != 1) continue;
    BatchContext ctx{&doc,           &texts,         narrow_path(folder), &field,
                     &batch_status, &gauge_pending, &family};
    write_batch(ctx);
  }

  if (close_download_document(&doc, family.file_name, true) < 0) return -1;
  if (family.relocation_code != 0 &&
      relocate_pa2_block(family.codes.name, family.file_name,
                         family.relocation_code) < 0) {
    return -1;
  }
  return batch_status;
}

}  // namespace g2x
