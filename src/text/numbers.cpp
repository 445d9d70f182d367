#include "text/numbers.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

namespace g2x {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  return pos;
}

// Reads an optional signed decimal exponent, saturating far beyond any
// double's range so that huge exponents cannot overflow.
long long read_exponent(std::string_view text, std::size_t pos) {
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  long long value = 0;
  for (; pos < text.size() && is_digit(text[pos]); ++pos) {
    if (value < 1000000000LL) value = value * 10 + (text[pos] - '0');
  }
  return negative ? -value : value;
}

// from_chars reports overflow and underflow alike and leaves the value alone;
// tell them apart by where the first significant digit sits. Those cases lie
// hundreds of decades away from 1, so a rough position is enough.
bool magnitude_is_large(std::string_view number, bool hex) {
  const char exponent_mark = hex ? 'p' : 'e';
  const int digit_weight = hex ? 4 : 1;
  long long position = 0;  // power of the first significant digit
  bool seen_significant = false;
  bool after_point = false;
  std::size_t pos = 0;
  for (; pos < number.size(); ++pos) {
    char c = number[pos];
    if (c == '.' && !after_point) {
      after_point = true;
      continue;
    }
    if (!(hex ? is_hex_digit(c) : is_digit(c))) break;
    if (!seen_significant) {
      if (c != '0') {
        seen_significant = true;
        if (after_point) position -= digit_weight;
      } else if (after_point) {
        position -= digit_weight;
      }
    } else if (!after_point) {
      position += digit_weight;
    }
  }
  if (pos < number.size() && (number[pos] | 0x20) == exponent_mark) {
    position += read_exponent(number, pos + 1);
  }
  return position >= 0;
}

// The common "digits[.digits]" form with at most 15 digits and no
// exponent: the digits as an integer and the power of ten it is divided by
// are both exact, so the one division rounds as the full parse does.
std::optional<double> read_plain_decimal(std::string_view number) {
  constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::uint64_t digits = 0;
  int count = 0;
  int decimals = 0;
  bool after_point = false;
  std::size_t pos = 0;
  for (; pos < number.size(); ++pos) {
    const char c = number[pos];
    if (c == '.' && !after_point) {
      after_point = true;
      continue;
    }
    if (!is_digit(c)) break;
    if (++count > 15) return std::nullopt;
    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    if (after_point) ++decimals;
  }
  if (count == 0) return std::nullopt;
  if (pos < number.size() && (number[pos] | 0x20) == 'e') return std::nullopt;
  return static_cast<double>(digits) / kPowers[decimals];
}

// The hexadecimal number without its "p" when no exponent follows it:
// from_chars reads "0x1p+-1" as 0x1p-1, strtod stops before the "p".
std::string_view without_broken_exponent(std::string_view number) {
  std::size_t pos = 0;
  bool after_point = false;
  for (; pos < number.size(); ++pos) {
    if (number[pos] == '.' && !after_point) {
      after_point = true;
    } else if (!is_hex_digit(number[pos])) {
      break;
    }
  }
  if (pos == number.size() || (number[pos] | 0x20) != 'p') return number;
  std::size_t digit = pos + 1;
  if (digit < number.size() && (number[digit] == '+' || number[digit] == '-')) {
    ++digit;
  }
  const bool has_exponent = digit < number.size() && is_digit(number[digit]);
  return has_exponent ? number : number.substr(0, pos);
}

// Reads an unsigned number (no sign of its own allowed) in the given form;
// *valid tells whether the text began with one at all.
double read_unsigned(std::string_view number, bool hex, bool* valid) {
  if (hex) {
    number = without_broken_exponent(number);
  } else if (std::optional<double> plain = read_plain_decimal(number)) {
    *valid = true;
    return *plain;
  }
  double value = 0.0;
  auto result = std::from_chars(
      number.data(), number.data() + number.size(), value,
      hex ? std::chars_format::hex : std::chars_format::general);
  *valid = result.ec != std::errc::invalid_argument;
  if (result.ec == std::errc::result_out_of_range) {
    return magnitude_is_large(number, hex)
               ? std::numeric_limits<double>::infinity()
               : 0.0;
  }
  if (result.ec != std::errc()) return 0.0;
  return value;
}

}  // namespace

std::int32_t read_int(std::string_view text) {
  std::size_t pos = skip_space(text, 0);
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // One past INT32_MAX's magnitude is enough to know the result clamps.
  constexpr std::int64_t kCap = std::int64_t{1} << 32;
  std::int64_t magnitude = 0;
  for (; pos < text.size() && is_digit(text[pos]); ++pos) {
    if (magnitude < kCap) magnitude = magnitude * 10 + (text[pos] - '0');
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

double read_double(std::string_view text) {
  std::size_t pos = skip_space(text, 0);
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::string_view number = text.substr(pos);
  double value = 0.0;
  bool valid = false;
  if (number.size() >= 2 && number[0] == '0' && (number[1] | 0x20) == 'x') {
    // "0x" counts only when hex digits follow; otherwise the "0" is the number.
    std::string_view digits = number.substr(2);
    bool has_digits =
        !digits.empty() &&
        (is_hex_digit(digits[0]) ||
         (digits[0] == '.' && digits.size() > 1 && is_hex_digit(digits[1])));
    valid = true;
    if (has_digits) value = read_unsigned(digits, true, &valid);
  } else if (!number.empty() && number[0] != '-') {
    // from_chars would take a second sign; strtod does not.
    value = read_unsigned(number, false, &valid);
  }
  // A sign without a number is no number: strtod gives +0, not -0.
  if (!valid) return 0.0;
  return negative ? -value : value;
}

float read_float(std::string_view text) {
  return static_cast<float>(read_double(text));
}

char* write_fixed(char* out, double value) {
  auto copy = [&](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  };
  if (std::isnan(value)) return copy(std::signbit(value) ? "-nan" : "nan");
  if (std::isinf(value)) return copy(value < 0 ? "-inf" : "inf");
  // Most values are floats of modest size. For a float, value * 10^6 is
  // exact in a double (24 + 14 significant bits), so rounding it to an
  // integer, ties to even, gives the six decimals "%f" prints.
  const double magnitude = std::fabs(value);
  if (magnitude < 1e12 && static_cast<double>(static_cast<float>(value)) == value) {
    // Rounded by hand: nearbyint is a library call that saves the
    // floating-point environment, at every number written.
    const double scaled = magnitude * 1e6;
    auto millionths = static_cast<std::uint64_t>(scaled);
    const double fraction = scaled - static_cast<double>(millionths);
    if (fraction > 0.5 || (fraction == 0.5 && (millionths & 1) != 0)) ++millionths;
    char text[24];
    char* end = text + sizeof text;
    char* p = end;
    for (int i = 0; i < 6; ++i) {
      *--p = static_cast<char>('0' + millionths % 10);
      millionths /= 10;
    }
    *--p = '.';
    do {
      *--p = static_cast<char>('0' + millionths % 10);
      millionths /= 10;
    } while (millionths != 0);
    if (std::signbit(value)) *--p = '-';
    return copy(std::string_view(p, static_cast<std::size_t>(end - p)));
  }
  return std::to_chars(out, out + kFixedMaxSize, value, std::chars_format::fixed, 6).ptr;
}

void append_fixed(std::string* out, double value) {
  char text[kFixedMaxSize];
  out->append(text, write_fixed(text, value));
}

}  // namespace g2x
