#include "text/word_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace g2x {
namespace {

// Each byte value, at every offset within a word and in the tail, next to
// its neighbours that differ from it in one bit only.
TEST(WordBytes, CountBytesCountsEachMatchOnceWhereverItStands) {
  std::string text;
  for (int b = 0; b < 256; ++b) {
    text += static_cast<char>(b);
    text += static_cast<char>(b ^ 0x80);
    text += static_cast<char>(b ^ 0x01);
  }
  for (int c : {0x0a, 0x00, 0x80, 0xff, 0x2c}) {
    for (std::size_t start = 0; start < 9; ++start) {
      for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 17u, 300u}) {
        const std::string piece = text.substr(start, length);
        const auto expected = static_cast<std::size_t>(
            std::count(piece.begin(), piece.end(), static_cast<char>(c)));
        EXPECT_EQ(count_bytes(piece, static_cast<unsigned char>(c)), expected)
            << "byte " << c << ", start " << start << ", length " << length;
      }
    }
  }
  EXPECT_EQ(count_bytes(std::string(1000, '\n'), '\n'), 1000u);
}

}  // namespace
}  // namespace g2x
