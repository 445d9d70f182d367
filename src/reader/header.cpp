#include "reader/header.h"

#include <cstring>
#include <string_view>

#include "platform/platform.h"

namespace g2x {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int parse_header_data(std::string* buffer, const char* header, const char* key) {
  bool missing = false;
  if (header == nullptr) {
    platform::console_printf("%s: data==NULL", "parse_header_data");
    missing = true;
  }
  if (key == nullptr) {
    platform::console_printf("%s: type == NULL", "parse_header_data");
    missing = true;
  }
  if (buffer == nullptr) {
    platform::console_printf("%s: buffer == NULL || len < 0", "parse_header_data");
    missing = true;
  }
  if (missing) return -1;

  buffer->clear();
  std::string_view text(header);
  std::size_t at = text.find(key);
  if (at == std::string_view::npos) return 0;
  at = text.find(':', at);
  if (at == std::string_view::npos) return 0;
  ++at;
  while (at < text.size() && is_blank(text[at])) ++at;
  if (at < text.size() && text[at] == '\n') return 0;
  std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  buffer->assign(text.substr(at, std::min(end - at, kFieldMax)));
  return 0;
}

}  // namespace g2x
