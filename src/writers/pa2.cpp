#include "writers/pa2.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "reader/conversions.h"
#include "reader/header.h"

namespace g2x {
namespace {

constexpr std::size_t kPa2ValueMax = 63;

struct Pa2Line {
  const char* tag;      // as it stands in the batch definition
  const char* element;  // element name in the document
  bool in_mils;         // a thickness, converted by the batch's units
};

constexpr Pa2Line kPa2Lines[] = {
    {"<PA2MAX>", "PA2MAX", true},      {"<PA2MIN>", "PA2MIN", true},
    {"<PA2PMAX>", "PA2PMAX", false},   {"<PA2PMIN>", "PA2PMIN", false},
    {"<PA2SPOTS>", "PA2SPOTS", false}, {"<PA2READ>", "PA2READ", false},
};

constexpr std::string_view kInsertAfter = "</total_readings>";
constexpr std::string_view kBlockOpen = "<PA2_data>";
constexpr std::string_view kBlockClose = "</PA2_data>";

}  // namespace

int parse_pa2(const char* batch_defn, const char* tag, std::string* buffer) {
  bool missing = false;
  if (batch_defn == nullptr) {
    platform::console_printf("%s:data==NULL\n", "parse_pa2");
    missing = true;
  }
  if (tag == nullptr) {
    platform::console_printf("%s:value==NULL\n", "parse_pa2");
    missing = true;
  }
  if (buffer == nullptr) {
    platform::console_printf("%s:buffer==NULL\n", "parse_pa2");
    return -1;
  }
  if (missing) return -1;

  buffer->clear();
  std::string_view text(batch_defn);
  std::size_t at = text.find(tag);
  if (at == std::string_view::npos) return 0;
  at += std::strlen(tag);
  std::size_t end = text.find('<', at);
  if (end == std::string_view::npos) return 0;
  buffer->assign(text.substr(at, std::min(end - at, kPa2ValueMax)));
  return 0;
}

void write_pa2_block(Document* doc, const char* header, std::string* units,
                     bool* pa2_written) {
  std::string value;
  if (parse_header_data(&value, header, "units") == 0) {
    *units = value;
  } else {
    platform::console_printf("parse_header_data() error\n");
  }
  std::string batch_defn;
  if (parse_header_data(&batch_defn, header, "batch_defn") != 0) return;

  doc_write(doc, "<PA2_data>\n");
  for (const Pa2Line& line : kPa2Lines) {
    if (parse_pa2(batch_defn.c_str(), line.tag, &value) != 0) continue;
    if (line.in_mils) unit_conversion(&value, units->c_str());
    doc_element(doc, line.element, value);
  }
  doc_write(doc, "</PA2_data>\n");
  *pa2_written = true;
}

bool move_pa2_block(std::string* text) {
  // Markers count only up to the first NUL, as in a C text.
  std::string_view view(text->c_str());
  std::size_t insert = view.find(kInsertAfter);
  if (insert == std::string_view::npos) return false;
  insert += kInsertAfter.size();
  while (insert < view.size() && std::strchr(" \t\n\v\f\r", view[insert]) != nullptr) {
    ++insert;
  }
  std::size_t block_start = view.find(kBlockOpen);
  if (block_start == std::string_view::npos || block_start <= insert) return false;
  std::size_t block_end = view.find(kBlockClose, block_start);
  if (block_end == std::string_view::npos) return false;
  block_end += kBlockClose.size();

  // The line break after the block stays where the block was.
  std::string rebuilt;
  rebuilt.reserve(text->size());
  rebuilt.append(*text, 0, insert);
  rebuilt.append(*text, block_start, block_end - block_start);
  rebuilt.append(*text, insert, block_start - insert);
  rebuilt.append(*text, block_end, std::string::npos);
  *text = std::move(rebuilt);
  return true;
}

int relocate_pa2_block(const char* converter, const char* file_name, int code) {
  platform::Path path;
  std::uint32_t size = 0;
  int error = platform::document_path(file_name, &path)
                  ? platform::file_size(path, &size)
                  : 2;
  if (error != 0) {
    platform::console_printf("%s %d: FindFirstFile() error %d \n", converter, code,
                             error);
    return -1;
  }
  std::FILE* file = platform::open_file(path, "r+b");
  if (file == nullptr) return 0;

  std::string text(size, '\0');
  bool failed = false;
  if (size > 0 && std::fread(text.data(), 1, size, file) == size &&
      move_pa2_block(&text)) {
    failed = std::fseek(file, 0, SEEK_SET) != 0 ||
             std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
             std::fflush(file) != 0;
  }
  if (std::fclose(file) != 0) failed = true;
  if (failed) {
    platform::console_printf("cannot write output file %s\n", file_name);
    return -1;
  }
  return 0;
}

}  // namespace g2x
