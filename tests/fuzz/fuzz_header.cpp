// Header lookups on arbitrary header texts and keys.
// Input: key NUL header-text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "reader/batch_folders.h"
#include "reader/header.h"
#include "text/messages.h"

namespace {

using g2x_fuzz::check;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// The loader's text-mode rules drop only CRs of CR LF pairs and what follows
// the first 0x1A, so every line feed before that byte survives.
void check_text_mode(const std::string& raw) {
  std::string text = raw;
  g2x::apply_text_mode(&text);
  std::string_view kept(raw);
  kept = kept.substr(0, kept.find('\x1a'));
  check(text.size() <= kept.size(), "text mode grew the text", text);
  check(text.find('\x1a') == std::string::npos, "text mode kept 0x1A", text);
  check(std::count(text.begin(), text.end(), '\n') ==
            std::count(kept.begin(), kept.end(), '\n'),
        "text mode changed the line feeds", text);
  check(std::count(kept.begin(), kept.end(), '\r') -
                std::count(text.begin(), text.end(), '\r') <=
            std::count(kept.begin(), kept.end(), '\n'),
        "text mode dropped a lone CR", text);
}

void check_lookup(std::string_view text, std::string_view key) {
  const std::string value = g2x::parse_header_data(text, key);
  check(value.find('\n') == std::string::npos, "value holds a line feed", value);
  check(value.size() <= g2x::messages::kHeaderValueMax, "value longer than 1023", value);
  if (value.empty()) return;
  check(text.find(key) != std::string_view::npos, "value for an absent key",
        value);
  check(!is_blank(value[0]), "value begins with a blank", value);
  check(text.find(value) != std::string_view::npos, "value not in the header",
        value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  auto parts = g2x_fuzz::split_input(data, size, 2);
  const std::string& key = parts[0];
  std::string header = parts[1];

  check_text_mode(header);
  g2x::apply_text_mode(&header);

  // Loaded texts keep NUL bytes; the lookup takes any bytes, also a text cut
  // at a NUL.
  for (std::string_view text : {std::string_view(header.c_str()), std::string_view(header)}) {
    check_lookup(text, key);
    for (const char* known :
         {"probeType", "batch_defn", "gageSN", "units", "cal_name", "timestamp",
          "probeSN", "label", "values_per_reading"}) {
      check_lookup(text, known);
    }
  }
  return 0;
}
