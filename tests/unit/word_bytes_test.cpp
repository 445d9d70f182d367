#include "text/word_bytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace g2x {
namespace {

// The runs a byte-by-byte pass finds.
std::size_t runs_one_by_one(const std::string& text, char c) {
  std::size_t runs = 0;
  bool after_c = true;
  for (char b : text) {
    if (b != c && after_c) ++runs;
    after_c = b == c;
  }
  return runs;
}

// Runs and separators of every length up to past a word, at every offset
// within a word and in the tail, the separator beside bytes that differ
// from it in one bit only.
TEST(WordBytes, CountRunsCountsEachRunOnceWhereverItBeginsAndEnds) {
  std::string text;
  for (int length = 1; length < 20; ++length) {
    text += std::string(static_cast<std::size_t>(length), '\n');
    text += std::string(static_cast<std::size_t>(length % 11 + 1), length % 2 ? '\x0b' : '\x8a');
  }
  text += '\n';
  for (std::size_t start = 0; start < 9; ++start) {
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 17u, 64u, 300u}) {
      const std::string piece = text.substr(start, length);
      EXPECT_EQ(count_runs(piece, '\n'), runs_one_by_one(piece, '\n'))
          << "start " << start << ", length " << length;
    }
  }
  EXPECT_EQ(count_runs(std::string(1000, '\n'), '\n'), 0u);
  EXPECT_EQ(count_runs(std::string(1000, 'x'), '\n'), 1u);
  EXPECT_EQ(count_runs("0\n1\n\n2", '\n'), 3u);
}

}  // namespace
}  // namespace g2x
