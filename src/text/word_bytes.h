// Looking at eight bytes of a text at once.
#ifndef GAUGE2XML_TEXT_WORD_BYTES_H_
#define GAUGE2XML_TEXT_WORD_BYTES_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace g2x {

/// The top bit of each byte of `word` that equals `c`; nothing else set.
/// Exact per byte: adding to the low seven bits cannot carry into the next.
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  const std::uint64_t x = word ^ (c * 0x0101010101010101ULL);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

/// How many runs of bytes other than `c` `text` holds: the pieces between
/// its `c` bytes that are not empty. Eight bytes at a time.
inline std::size_t count_runs(std::string_view text, unsigned char c) {
  constexpr std::uint64_t kTops = 0x8080808080808080ULL;
  std::size_t count = 0;
  // The top bit of byte 0 where the byte before the word is `c`; the text
  // begins as though after one.
  std::uint64_t before = 0x80;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    const std::uint64_t at = bytes_equal(word, c);
    // A run begins at a byte other than `c` that follows one.
    const std::uint64_t after = (at << 8) | before;
    count += static_cast<std::size_t>(std::popcount(~at & after & kTops));
    before = (at >> 56) & 0x80;
  }
  bool after_c = before != 0;
  for (; i < text.size(); ++i) {
    const bool is_c = static_cast<unsigned char>(text[i]) == c;
    if (!is_c && after_c) ++count;
    after_c = is_c;
  }
  return count;
}

}  // namespace g2x

#endif  // GAUGE2XML_TEXT_WORD_BYTES_H_
