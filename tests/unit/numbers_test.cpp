/*
 * Checks how text becomes numbers and numbers become text, taking the C library's conversions as
 * the measure. Tables of inputs pin down the edge cases: where a number ends, overflow, underflow,
 * the sign of zero and NaN. Two tests go further and compare many generated values with
 * std::strtod and std::to_chars. Results are compared exactly, without a tolerance, so a
 * difference in the last bit fails.
 */
#include "text/numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "support/references.h"

namespace g2x {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Leading white space and one sign are taken, then digits up to the first other character; without
// a digit the result is 0. Values out of range stop at the nearest limit instead of wrapping, so
// "2147483648" gives 2147483647.
TEST(ReadIntTest, ReadsLikeStrtol) {
  struct Case {
    std::string_view text;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"42", 42},
      {" \t\n\v\f\r-17x", -17},
      {"+8", 8},
      {"007", 7},
      {"12\r", 12},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"1.9", 1},
      {"2147483647", 2147483647},
      {"2147483648", std::numeric_limits<std::int32_t>::max()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"-99999999999999999999999", std::numeric_limits<std::int32_t>::min()},
      {"99999999999999999999999", std::numeric_limits<std::int32_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_int(c.text), c.expected) << "text: " << c.text;
  }
}

TEST(ReadIntTest, StopsAtTheEndOfTheView) {
  // The view ends after "123" but the byte behind it is "4", so a reader that looked for a
  // terminator instead of the view's length would give 123456.
  std::string_view digits = "123456";
  EXPECT_EQ(read_int(digits.substr(0, 3)), 123);
}

TEST(ReadDoubleTest, ReadsLikeStrtod) {
  struct Case {
    std::string_view text;
    double expected;
  };
  const double denorm_min = std::numeric_limits<double>::denorm_min();
  // The long hexadecimal cases check rounding at the last place of a subnormal.
  // "0XDf93CbFCb2796cp-1078" has 14 hex digits, and at this exponent only 13 fit. The dropped
  // digit c is more than half a place, so the ending 2796 goes up to 2797.
  const std::vector<Case> cases = {
      {"1.5", 1.5},
      {"  -2.25e1xyz", -22.5},
      {"+.5", 0.5},
      {"0.1", 0.1},
      {"12.5\r", 12.5},
      {"1,5", 1.0},
      {".", 0.0},
      {"", 0.0},
      {"e5", 0.0},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"1E-2", 0.01},
      {"+-1", 0.0},
      {"--1", 0.0},
      {"- 1", 0.0},
      // hexadecimal
      {"0x", 0.0},
      {"0x1.8p1", 3.0},
      {"-0X1P-2", -0.25},
      {"0x.8", 0.5},
      {"0x1p", 1.0},
      {"0xg", 0.0},
      {"0x-1", 0.0},
      {"0xinf", 0.0},
      // a "p" without an exponent after it ends the number
      {"0x1.8p+-1", 1.5},
      {"0x1p-+1", 1.0},
      {"0x1p+-2000", 1.0},
      // infinities
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"INFINIT", kInf},
      {"in", 0.0},
      // out of range
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e5000000000000000000000", kInf},
      {"0x1p2000", kInf},
      {"1e-400", 0.0},
      {"0x1p-2000", 0.0},
      {"0.000001e-400", 0.0},
      {"1000000e-330", 0.0},
      {"0.0000001e400", kInf},
      {"4.9e-324", denorm_min},
      {"2.4703282292062328e-324", denorm_min},
      {"0x1p-1074", denorm_min},
      // hexadecimal subnormals round to nearest on the bits below the last
      // place; some C libraries truncate them
      {"0XDf93CbFCb2796cp-1078", 0x0.df93cbfcb2797p-1022},
      {"+0x4BeB875D0a0B8aP-1078,", 0x0.4beb875d0a0b9p-1022},
      {"-0XEa0932ff4da5cCP-1078\r", -0x0.ea0932ff4da5dp-1022},
      {"0xAbE896.8f0DEc8cp-1046", 0x0.abe8968f0dec9p-1022},
      {"0x280CFEEE9B8AB5P-1077x", 0x0.5019fddd37157p-1022},
      {"0X7b51BB06eAa4.2ap-1070..1", 0x0.7b51bb06eaa43p-1022},
      {"0xa45deeaFdBB5aCP-1078.", 0x0.a45deeafdbb5bp-1022},
  };
  for (const Case& c : cases) {
    // This comparison takes 0.0 and -0.0 as equal, which is why the sign of zero has tests of its
    // own below.
    EXPECT_EQ(read_double(c.text), c.expected) << "text: " << c.text;
  }
}

TEST(ReadDoubleTest, PlainDecimalsRoundAsStrtod) {
  // Up to 15 digits with the point anywhere, and past 15 where the full
  // parse takes over: every text must read as the C library reads it.
  std::uint64_t state = 12345;
  // The unsigned product wraps modulo 2^64, as intended, and the fixed start value gives the same
  // texts on every run, so a failure can be repeated.
  auto next = [&] { return state = state * 6364136223846793005ULL + 1442695040888963407ULL; };
  for (int i = 0; i < 20000; ++i) {
    // The shift by 0 to 59 bits varies the length: the numbers run from one digit up to the 20
    // that 64 bits can need.
    std::string digits = std::to_string(next() >> (next() % 60));
    // The point can stand at either end as well, which gives texts such as ".123" and "123.".
    const std::size_t point = next() % (digits.size() + 1);
    std::string text = digits.substr(0, point) + "." + digits.substr(point);
    // Leading zeros add length but no significant digits, and the letters added below must end the
    // number without changing it.
    if (i % 7 == 0) text = "000" + text;
    if (i % 11 == 0) text += "xyz";
    EXPECT_EQ(read_double(text), std::strtod(text.c_str(), nullptr)) << "text: " << text;
  }
}

TEST(ReadDoubleTest, KeepsTheSignOfZeroAndNan) {
  // Only signbit() can tell -0.0 from 0.0. A negative value too small for a double must keep its
  // sign as well.
  EXPECT_TRUE(std::signbit(read_double("-0")));
  EXPECT_TRUE(std::signbit(read_double("-1e-400")));
  EXPECT_FALSE(std::signbit(read_double("1e-400")));

  struct Case {
    std::string_view text;
    bool negative;
  };
  const std::vector<Case> nans = {
      {"nan", false}, {"NaN(abc)", false}, {"-nan", true}, {"-NAN(x y)", true}};
  for (const Case& c : nans) {
    double value = read_double(c.text);
    // A NaN equals nothing, not even itself, so it is tested with isnan() rather than compared.
    EXPECT_TRUE(std::isnan(value)) << "text: " << c.text;
    EXPECT_EQ(std::signbit(value), c.negative) << "text: " << c.text;
  }
}

// A sign followed by no number is no number: +0, so that it prints as
// 0.000000 rather than -0.000000. Found by fuzzing against strtod ("-").
TEST(ReadDoubleTest, ASignWithoutANumberGivesPositiveZero) {
  struct Case {
    std::string_view text;
    bool negative;
  };
  const std::vector<Case> cases = {
      {"-", false},   {"- 1", false}, {"--1", false},  {"-+1", false},
      {"-.", false},  {"-e5", false}, {"-in", false},  {"+", false},
      {"-0", true},   {"-0x", true},  {"-0xg", true},  {"-0e", true},
  };
  // "-0x" and "-0e" count as numbers because the zero is read before the text breaks off, so they
  // keep the minus; "-e5" and "-." have no digit at all.
  for (const Case& c : cases) {
    double value = read_double(c.text);
    EXPECT_EQ(value, 0.0) << "text: " << c.text;
    EXPECT_EQ(std::signbit(value), c.negative) << "text: " << c.text;
  }
}

TEST(ReadDoubleTest, StopsAtTheEndOfTheView) {
  std::string_view text = "1.25e3";
  EXPECT_EQ(read_double(text.substr(0, 3)), 1.2);
  // The view is "1.25e", an exponent letter with no digits, so the number ends before the "e".
  // Reading past the view would give 1250.
  EXPECT_EQ(read_double(text.substr(0, 5)), 1.25);
}

TEST(ReadFloatTest, NarrowsTheDouble) {
  EXPECT_EQ(read_float("0.1"), 0.1f);
  // 1e39 fits in a double but lies above the largest float, about 3.4e38, so narrowing gives
  // infinity.
  EXPECT_EQ(read_float("1e39"), std::numeric_limits<float>::infinity());
}

TEST(FormatFTest, PrintsSixDecimals) {
  struct Case {
    double value;
    std::string_view expected;
  };
  // Rounding goes by the exact binary value, not by the decimal literal. 0.0078125 is 2^-7 and
  // stored exactly, hence a true tie, while 0.1234565 has no exact double and is no tie. A
  // negative value that rounds to zero keeps its minus sign.
  const std::vector<Case> cases = {
      {0.0, "0.000000"},
      {-0.0, "-0.000000"},
      {3.0, "3.000000"},
      {-1.5, "-1.500000"},
      {1e-7, "0.000000"},
      {-1e-7, "-0.000000"},
      {2.5e-6, "0.000003"},
      {0.0078125, "0.007812"},  // exact tie rounds to even
      {0.1234565, "0.123456"},
      {123456789.123456789, "123456789.123457"},
      {double{36.777775f}, "36.777775"},
      {1e21, "1000000000000000000000.000000"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_fixed(c.value), c.expected) << "value: " << c.value;
  }
}

TEST(FormatFTest, PrintsTheLargestValuesInFull) {
  std::string text = format_fixed(1e308);
  // 1e308 has 309 digits before the point; with the point and six decimals that makes 316.
  EXPECT_EQ(text.size(), 316u);
  // The digits are those of the double nearest to 1e308, written out exactly instead of being
  // filled up with zeros.
  EXPECT_EQ(text.substr(0, 20), "10000000000000000109");
  EXPECT_EQ(text.substr(text.size() - 10), "336.000000");
}

// Floats take a shortcut; it must print what the general conversion prints,
// rounding included, across magnitudes and at the shortcut's upper edge.
TEST(FormatFTest, FloatsMatchTheGeneralConversion) {
  std::uint32_t bits = 0x2f000000u;  // about 1e-10
  std::vector<float> values = {1e12f, -1e12f, 999999.9f, 0.4999995f, 8388608.5f};
  // Stepping through the bit patterns spreads the values evenly over the exponents, about 12 to
  // each power of two. That makes 1200 values, each also tested negated.
  while (bits < 0x5f000000u) {  // about 1e19
    float value;
    std::memcpy(&value, &bits, sizeof value);
    values.push_back(value);
    values.push_back(-value);
    bits += 0x000a3d71u;  // an odd stride visits varied mantissas
  }
  for (float value : values) {
    char digits[400];
    // Widening a float to double is exact, so both conversions start from the same value.
    // to_chars() writes no terminator, so the text's length comes from the end pointer.
    auto end = std::to_chars(digits, digits + sizeof digits, double{value},
                             std::chars_format::fixed, 6).ptr;
    EXPECT_EQ(format_fixed(value), std::string_view(digits, end - digits)) << value;
  }
}

TEST(FormatFTest, AppendsToExistingText) {
  std::string text = "x=";
  append_fixed(&text, 2.25);
  append_fixed(&text, -1.0);
  // Nothing is put between the numbers; a separator is left to the caller.
  EXPECT_EQ(text, "x=2.250000-1.000000");
}

}  // namespace
}  // namespace g2x
