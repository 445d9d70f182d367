// White space, number reading and printing with the C library's "C"-locale rules, done
// by hand so that every build reads and prints the same digits.
#ifndef GAUGE2XML_TEXT_NUMBERS_H_
#define GAUGE2XML_TEXT_NUMBERS_H_

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

namespace g2x {

/// isspace in the "C" locale.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// Reads a decimal integer as strtol(..., 10) does: leading white space,
/// optional sign, digits; no digits gives 0; out-of-range values clamp to
/// the 32-bit limits. Stops at the first other character or the view's end.
std::int32_t read_int(std::string_view text);

/// Reads a number as strtod does: leading white space, optional sign, decimal
/// or "0x" hexadecimal forms, "inf", "infinity", "nan", "nan(chars)"; the
/// longest valid prefix counts, nothing valid gives 0. Overflow gives an
/// infinity, underflow the correctly rounded tiny value or 0.
double read_double(std::string_view text);

/// read_double narrowed to a 32-bit float.
float read_float(std::string_view text);

/// The most bytes write_fixed writes: DBL_MAX has 309 integer digits, then a
/// sign, a point and six decimals.
inline constexpr std::size_t kFixedMaxSize = 330;

/// Writes the printf "%f" form of `value` (six decimals, no exponent) at
/// `out`, which has room for kFixedMaxSize bytes; returns where it ends.
char* write_fixed(char* out, double value);

/// Appends the printf "%f" form of `value`.
void append_fixed(std::string* out, double value);

}  // namespace g2x

#endif  // GAUGE2XML_TEXT_NUMBERS_H_
