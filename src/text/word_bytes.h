// Looking at eight bytes of a text at once.
#ifndef GAUGE2XML_TEXT_WORD_BYTES_H_
#define GAUGE2XML_TEXT_WORD_BYTES_H_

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

/// How many bytes of `text` equal `c`, eight at a time.
inline std::size_t count_bytes(std::string_view text, unsigned char c) {
  std::size_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // One bit per byte that equals `c`, moved to the low bit of its byte;
    // the multiplication adds the eight bytes up in the top one.
    count += static_cast<std::size_t>(((bytes_equal(word, c) >> 7) * 0x0101010101010101ULL) >> 56);
  }
  for (; i < text.size(); ++i) count += static_cast<unsigned char>(text[i]) == c ? 1 : 0;
  return count;
}

}  // namespace g2x

#endif  // GAUGE2XML_TEXT_WORD_BYTES_H_
