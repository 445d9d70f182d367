// Looking at eight bytes of a text at once.
#ifndef GAUGE2XML_TEXT_WORD_BYTES_H_
#define GAUGE2XML_TEXT_WORD_BYTES_H_

#include <cstdint>

namespace g2x {

/// The top bit of each byte of `word` that equals `c`; nothing else set.
/// Exact per byte: adding to the low seven bits cannot carry into the next.
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  const std::uint64_t x = word ^ (c * 0x0101010101010101ULL);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

}  // namespace g2x

#endif  // GAUGE2XML_TEXT_WORD_BYTES_H_
