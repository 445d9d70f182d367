#include "writers/document_frame.h"

#include <string>

#include "reader/header.h"

namespace g2x {
namespace {

// "cannot open output file <name>" or "cannot write output file <name>".
void report_output_failure(platform::Console& console, std::string_view verb,
                           std::string_view file_name) {
  console.write("cannot ");
  console.write(verb);
  console.write(" output file ");
  console.write(file_name);
  console.write("\n");
}

}  // namespace

std::unique_ptr<Document> open_download_document(platform::Console& console,
                                                 const Family& family) {
  platform::Path path;
  auto doc = std::make_unique<Document>();
  platform::OutputOpen opened = platform::OutputOpen::kCannotOpen;
  if (platform::document_path(family.file_name, &path)) {
    opened = platform::open_output(path, &doc->output);
  }
  if (opened != platform::OutputOpen::kOpened) {
    report_output_failure(console,
                          opened == platform::OutputOpen::kCannotWrite ? "write" : "open",
                          family.file_name);
    return nullptr;
  }
  doc->markup = Markup(doc->output.file);
  doc->markup.text("<?xml version=\"1.0\"?>\n");
  doc->markup.text("<?xml: stylesheet type=\"text/xsl\" href=\"download.xsl\" ?>\n");
  doc->markup.text("<download>\n");
  doc->markup.text(family.protocol_line);
  return doc;
}

void write_gauge_elements(Markup& doc, std::string_view header,
                          std::string_view total_readings_line) {
  doc.text("<gage_type>Varnometer|QX51</gage_type>\n");
  doc.element("gage_sn", parse_header_data(header, "gageSN"));
  doc.text(total_readings_line);
}

void discard_download_document(platform::Console& console, Document& doc,
                               std::string_view file_name) {
  platform::discard_output(&doc.output);
  report_output_failure(console, "write", file_name);
}

bool close_download_document(platform::Console& console, Document& doc,
                             std::string_view file_name) {
  doc.markup.text("</download>\n");
  bool written = doc.markup.flush();
  if (!platform::close_output(&doc.output)) written = false;
  if (written) return true;
  discard_download_document(console, doc, file_name);
  return false;
}

bool replace_download_document(platform::Console& console, Document& doc,
                               std::string_view file_name) {
  if (platform::commit_output(&doc.output)) return true;
  report_output_failure(console, "write", file_name);
  return false;
}

}  // namespace g2x
