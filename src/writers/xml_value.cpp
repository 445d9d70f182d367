#include "writers/xml_value.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "text/word_bytes.h"

namespace g2x {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Bytes that cannot be copied as they stand: markup, the line feed, the
// controls XML forbids and every non-ASCII byte.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special{};
  for (int c = 0x00; c < 0x20; ++c) special[c] = c != '\t' && c != '\r';
  for (int c = 0x80; c < 0x100; ++c) special[c] = true;
  special['&'] = special['<'] = special['>'] = true;
  return special;
}();

// Windows-1252 for 0x80-0x9F; 0 marks the five unassigned bytes. The bytes
// from 0xA0 on are the Unicode characters of the same number.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Whether a byte of `word` is above 0x7F, below 0x20, or one of & < >.
bool may_be_special(std::uint64_t word) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  // Adding 0x60 to the low seven bits reaches the top bit from 0x20 up.
  const std::uint64_t at_least_space = ((word & kLow7) + 0x6060606060606060ULL) & kHigh;
  const std::uint64_t unsafe = (word & kHigh) | (~at_least_space & kHigh) |
                               bytes_equal(word, '&') | bytes_equal(word, '<') |
                               bytes_equal(word, '>');
  return unsafe != 0;
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence of an XML character at `p`, or 0.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  const std::size_t left = static_cast<std::size_t>(end - p);
  const unsigned char lead = p[0];
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && continuation(p[1]) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !continuation(p[1]) || !continuation(p[2])) return 0;
    if (lead == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (lead == 0xED && p[1] > 0x9F) return 0;  // surrogate
    if (lead == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) {
      return 0;
    }
    if (lead == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (lead == 0xF4 && p[1] > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

void append_utf8(std::string* out, std::uint32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Writes the special byte at `p` (or the UTF-8 character it begins) and
// returns how many bytes it took.
std::size_t append_special(std::string* out, const unsigned char* p,
                           const unsigned char* end) {
  const unsigned char c = *p;
  switch (c) {
    case '\n': out->append("\r\n", 2); return 1;
    case '&': out->append("&amp;", 5); return 1;
    case '<': out->append("&lt;", 4); return 1;
    case '>': out->append("&gt;", 4); return 1;
    default: break;
  }
  if (c < 0x80) {
    out->append(kReplacement);
    return 1;
  }
  if (std::size_t length = utf8_length(p, end); length != 0) {
    out->append(reinterpret_cast<const char*>(p), length);
    return length;
  }
  const std::uint32_t code = c < 0xA0 ? kCp1252High[c - 0x80] : c;
  if (code == 0) {
    out->append(kReplacement);
  } else {
    append_utf8(out, code);
  }
  return 1;
}

}  // namespace

std::size_t plain_xml_length(std::string_view value) {
  std::size_t n = 0;
  // Eight bytes at a time while none of them may be special: no byte below
  // 0x20 or above 0x7F, and none of & < >.
  for (; value.size() - n >= 8; n += 8) {
    std::uint64_t word;
    std::memcpy(&word, value.data() + n, 8);
    if (may_be_special(word)) break;
  }
  while (n < value.size() && !kSpecial[static_cast<unsigned char>(value[n])]) ++n;
  return n;
}

void append_xml_value(std::string* out, std::string_view value) {
  const auto* run = reinterpret_cast<const unsigned char*>(value.data());
  const auto* const end = run + value.size();
  const auto* p = run;
  while (p != end) {
    if (!kSpecial[*p]) {
      ++p;
      continue;
    }
    out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    p += append_special(out, p, end);
    run = p;
  }
  out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(end - run));
}

}  // namespace g2x
