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

std::unique_ptr<DownloadDocument> open_download_document(
    platform::Console& console, const std::optional<platform::Path>& folder,
    std::string_view file_name, std::string_view protocol_line) {
  std::unique_ptr<DownloadDocument> doc(new DownloadDocument(file_name));
  platform::OutputOpen opened = platform::OutputOpen::kCannotOpen;
  if (folder) {
    if (std::optional<platform::Path> path = platform::document_path(*folder, file_name)) {
      opened = platform::open_output(*path, &doc->output_);
    }
  }
  if (opened != platform::OutputOpen::kOpened) {
    report_output_failure(console,
                          opened == platform::OutputOpen::kCannotWrite ? "write" : "open",
                          file_name);
    return nullptr;
  }
  doc->markup_ = Markup(doc->output_.file);
  doc->markup_.text("<?xml version=\"1.0\"?>\n");
  doc->markup_.text("<?xml: stylesheet type=\"text/xsl\" href=\"download.xsl\" ?>\n");
  doc->markup_.text("<download>\n");
  doc->markup_.text(protocol_line);
  return doc;
}

void DownloadDocument::discard(platform::Console& console) {
  platform::discard_output(&output_);
  report_output_failure(console, "write", file_name_);
}

bool close_download_document(platform::Console& console, DownloadDocument& doc,
                             const FinishDocument& finish_step) {
  doc.markup_.text("</download>\n");
  bool written = doc.markup_.flush();
  if (!platform::close_output(&doc.output_)) written = false;
  if (!written) {
    doc.discard(console);
    return false;
  }
  const FinishStep step = finish_step(doc.output_.path);
  if (step == FinishStep::kBroken) {
    doc.discard(console);
    return false;
  }
  if (!platform::commit_output(&doc.output_)) {
    report_output_failure(console, "write", doc.file_name_);
    return false;
  }
  return step == FinishStep::kDone;
}

void write_gauge_elements(Markup& doc, std::string_view header,
                          std::string_view total_readings_line) {
  doc.text("<gage_type>Varnometer|QX51</gage_type>\n");
  doc.element("gage_sn", parse_header_data(header, "gageSN"));
  doc.text(total_readings_line);
}

}  // namespace g2x
