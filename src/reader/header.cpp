/*
 * Finds a header value by plain text search, moving one position from key to colon to value; a
 * lookup keeps no state.
 */
#include "reader/header.h"

#include <algorithm>

#include "text/messages.h"

namespace g2x {
namespace {

bool is_blank(char c) {
  // '\n' is left out so that skipping blanks cannot run into the next line.
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string parse_header_data(std::string_view header, std::string_view key) {
  std::size_t at = header.find(key);
  if (at == std::string_view::npos) return {};
  at = header.find(':', at);
  if (at == std::string_view::npos) return {};
  ++at;
  while (at < header.size() && is_blank(header[at])) ++at;
  if (at < header.size() && header[at] == '\n') return {};
  std::size_t end = header.find('\n', at);
  if (end == std::string_view::npos) end = header.size();
  return std::string(header.substr(at, std::min(end - at, messages::kHeaderValueMax)));
}

}  // namespace g2x
