// Number reading and printing, thickness and temperature conversions and
// timestamps. Input: 16 control bytes (zero-padded when short: 8 bytes of a
// double, then year, month, day, hour, minute, second and flag bytes for a
// generated date), then time-text NUL units NUL number-text.
#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "reader/conversions.h"
#include "support/references.h"
#include "text/numbers.h"

namespace {

using g2x_fuzz::check;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The "%f" shape: optional minus, digits, a point and six decimals, or one
// of the names of the special values; never an exponent.
bool is_f_form(std::string_view text) {
  if (text == "inf" || text == "-inf" || text == "nan" || text == "-nan") {
    return true;
  }
  if (text.starts_with('-')) text.remove_prefix(1);
  std::size_t point = text.find('.');
  return point != std::string_view::npos && point > 0 &&
         all_digits(text.substr(0, point)) &&
         text.size() - point - 1 == 6 && all_digits(text.substr(point + 1));
}

bool same_float(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) ||
         std::memcmp(&a, &b, sizeof a) == 0;
}

void check_read_int(std::int32_t value) {
  std::string text = std::to_string(value);
  check(g2x::read_int(text) == value, "int text does not read back", text);
  std::string padded = " \t\n+" + text + "x9";
  if (value < 0) padded = " \t\n" + text + "x9";
  check(g2x::read_int(padded) == value, "padded int text does not read back",
        padded);
}

void check_double_text(double value) {
  std::string printed = g2x::format_fixed(value);
  check(is_f_form(printed), "not in %f form", printed);
  if (!std::isfinite(value)) return;

  double back = g2x::read_double(printed);
  check(std::fabs(back - value) <= 5.0000001e-7 + std::fabs(value) * 0x1p-52,
        "printed value reads back too far off", printed);

  char shortest[64];
  auto end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
  std::string_view text(shortest, static_cast<std::size_t>(end - shortest));
  double read = g2x::read_double(text);
  check(std::memcmp(&read, &value, sizeof read) == 0,
        "shortest decimal text does not read back", text);

  char hex[64];
  std::string hex_text = std::signbit(value) ? "-0x" : "0x";
  end = std::to_chars(hex, hex + sizeof hex, std::fabs(value),
                      std::chars_format::hex)
            .ptr;
  hex_text.append(hex, end);
  read = g2x::read_double(hex_text);
  check(std::memcmp(&read, &value, sizeof read) == 0,
        "hexadecimal text does not read back", hex_text);
}

bool same_double(double a, double b) {
  return (std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b)) ||
         std::memcmp(&a, &b, sizeof a) == 0;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

int hex_digit_value(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The value of a text that begins with a hexadecimal number (white space,
// sign, "0x", digits with an optional point, an optional "p" exponent),
// rounded to nearest, ties to even, subnormals included; nothing when the
// text does not begin so. Written from the definition alone: the C library
// cannot be the reference there, as some versions truncate subnormals.
std::optional<double> exact_hex_reading(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && is_space(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos++] == '-';
  }
  if (text.substr(pos, 2) != "0x" && text.substr(pos, 2) != "0X") {
    return std::nullopt;
  }
  pos += 2;
  const bool digit_first = pos < text.size() && is_hex_digit(text[pos]);
  const bool point_first = pos + 1 < text.size() && text[pos] == '.' &&
                           is_hex_digit(text[pos + 1]);
  if (!digit_first && !point_first) return std::nullopt;

  // value = (mantissa + a part below one, nonzero when `sticky`) * 2^exponent.
  // Digits stop going into the mantissa once it has 57 bits, past the 53
  // kept and the rounding bit: the dropped ones only tell "a little above".
  std::uint64_t mantissa = 0;
  long long exponent = 0;
  bool sticky = false;
  bool after_point = false;
  for (; pos < text.size(); ++pos) {
    if (text[pos] == '.' && !after_point) {
      after_point = true;
      continue;
    }
    if (!is_hex_digit(text[pos])) break;
    const int digit = hex_digit_value(text[pos]);
    if (mantissa >> 56 == 0) {
      mantissa = mantissa * 16 + static_cast<std::uint64_t>(digit);
      if (after_point) exponent -= 4;
    } else {
      sticky = sticky || digit != 0;
      if (!after_point) exponent += 4;
    }
  }
  if (pos < text.size() && (text[pos] | 0x20) == 'p') {
    std::size_t at = pos + 1;
    bool minus = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      minus = text[at++] == '-';
    }
    long long power = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      if (power < 1000000000LL) power = power * 10 + (text[at] - '0');
    }
    exponent += minus ? -power : power;
  }

  const double sign = negative ? -1.0 : 1.0;
  if (mantissa == 0) return sign * 0.0;
  const int top = std::bit_width(mantissa) - 1;
  // The value lies in [2^magnitude, 2^(magnitude + 1)).
  const long long magnitude = top + exponent;
  if (magnitude > 1023) return sign * std::numeric_limits<double>::infinity();
  if (magnitude < -1075) return sign * 0.0;  // below half the least subnormal

  // The place of the last kept bit: 53 bits, or fewer for a subnormal.
  const long long last_place = std::max(magnitude - 52, -1074LL);
  const long long dropped = last_place - exponent;
  if (dropped <= 0) {  // exact; never with sticky bits, the mantissa is short
    return sign * std::ldexp(static_cast<double>(mantissa),
                             static_cast<int>(exponent));
  }
  std::uint64_t kept = mantissa >> dropped;
  const std::uint64_t rest = mantissa & ((std::uint64_t{1} << dropped) - 1);
  const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
  if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) ++kept;
  // A carry to 2^53 is still exact, or the right infinity past the top.
  return sign * std::ldexp(static_cast<double>(kept),
                           static_cast<int>(last_place));
}

// The C library in the "C" locale is the reference for both readers, and
// for hexadecimal texts the exact rounding too. strtod is left out where
// that rounding gives at most the least normal double: it can truncate there.
void check_against_c_library(const std::string& part) {
  const std::string text = part.c_str();  // the C functions stop at a NUL
  const double read = g2x::read_double(text);
  const std::optional<double> exact = exact_hex_reading(text);
  if (exact) {
    check(same_double(read, *exact),
          "reads another double than the exact hexadecimal rounding", text);
  }
  if (!exact || std::fabs(*exact) > std::numeric_limits<double>::min()) {
    check(same_double(read, std::strtod(text.c_str(), nullptr)),
          "reads another double than strtod", text);
  }

  long wide = std::strtol(text.c_str(), nullptr, 10);
  const long low = std::numeric_limits<std::int32_t>::min();
  const long high = std::numeric_limits<std::int32_t>::max();
  wide = wide < low ? low : wide > high ? high : wide;
  check(g2x::read_int(text) == wide, "reads another int than strtol", text);
}

void check_float_rules(float value, const std::string& units) {
  const bool known = units == "microns" || units == "mm";
  for (bool with_inch : {false, true}) {
    float mils = g2x::thickness_to_mils(value, units, with_inch);
    if (!known && !(with_inch && units == "inch")) {
      check(same_float(mils, value), "unknown units changed the value", units);
    }
  }
  if (std::isfinite(value)) {
    check(std::isfinite(g2x::fahrenheit_to_celsius(value, false)),
          "finite temperature became infinite");
    check(std::isfinite(g2x::fahrenheit_to_celsius(value, true)),
          "finite difference became infinite");
  }
}

void check_unit_conversion(const std::string& number, const std::string& units) {
  const std::string value = g2x::unit_conversion(number, units);
  check(is_f_form(value), "converted value not in %f form", value);
}

// `timestamps` is the input's one converter memo: what it remembers of
// earlier texts must not change a result, so a fresh memo is the reference.
void check_timestamp_text(g2x::Timestamps& timestamps, const std::string& original) {
  const std::string text = g2x::convert_timestamp(timestamps, original);
  g2x::Timestamps fresh;
  check(text == g2x::convert_timestamp(fresh, original),
        "the remembered minute changed a timestamp", original);
  std::string appended = "x";
  timestamps.append_timestamp(&appended, original);
  check(appended == "x" + text, "appended timestamp differs", original);
  bool blank = true;
  for (char c : original) blank = blank && is_space(c);
  if (blank) {
    check(text == original, "blank timestamp changed", original);
    return;
  }
  check(all_digits(text) && text.size() <= 10, "timestamp not a count", text);
  check(text == "4294967295" || std::stoll(text) <= 2147483647,
        "timestamp beyond the 32-bit range", text);
}

// The C library as the reference for any text: the pieces cut as strtok
// cuts them, read with strtol, normalised by timegm. Only texts whose fields
// stay small enough for the C calendar record are compared.
void check_timestamp_against_c_library(g2x::Timestamps& timestamps,
                                       const std::string& part) {
  std::string copy = part.c_str();
  bool blank = true;
  for (char c : copy) blank = blank && is_space(c);
  if (blank) return;
  const std::size_t size = copy.size();
  char* const start = copy.data();

  long fields[6] = {0, 0, 0, 0, 0, 0};
  const char* delimiters[5] = {"-", "-", " ", ":", ":"};
  char* piece = nullptr;
  int found = 0;
  for (; found < 5; ++found) {
    piece = std::strtok(found == 0 ? start : nullptr, delimiters[found]);
    if (piece == nullptr) break;
    fields[found] = std::strtol(piece, nullptr, 10);
  }
  if (found == 5) {
    const std::size_t after = static_cast<std::size_t>(piece - start) +
                              std::strlen(piece) + 1;
    if (after <= size) fields[5] = std::strtol(start + after, nullptr, 10);
  }
  for (long field : fields) {
    if (field < -100000 || field > 100000) return;
  }

  std::tm record{};
  record.tm_year = static_cast<int>(fields[0]) - 1900;
  record.tm_mon = found >= 2 ? static_cast<int>(fields[1]) - 1 : 0;
  record.tm_mday = static_cast<int>(fields[2]);
  record.tm_hour = static_cast<int>(fields[3]);
  record.tm_min = static_cast<int>(fields[4]);
  record.tm_sec = static_cast<int>(fields[5]);
  const long long seconds = timegm(&record);
  const std::string expected = seconds < 0 || seconds > 2147483647
                                   ? "4294967295"
                                   : std::to_string(seconds);
  const std::string converted = g2x::convert_timestamp(timestamps, part.c_str());
  check(converted == expected, "timestamp differs from timegm's", part);
}

// A date written from fields, checked against the standard calendar: months
// beyond 12 carry into the year, days, hours, minutes and seconds are added
// as they are.
void check_generated_date(g2x::Timestamps& timestamps, const std::uint8_t* control) {
  const int year = 1900 + control[0];
  const int month = control[1] % 100;
  const int day = control[2] % 100;
  const int hour = control[3] % 100;
  const int minute = control[4] % 100;
  const int second = control[5] % 100;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d%s", year,
                month, day, hour, minute, second,
                (control[6] & 1) != 0 ? "\r" : "");

  using namespace std::chrono;
  const int months = month - 1;
  const int carry = months >= 0 ? months / 12 : (months - 11) / 12;
  const auto first = sys_days{std::chrono::year{year + carry} /
                              std::chrono::month{
                                  static_cast<unsigned>(months - carry * 12 + 1)} /
                              1};
  const auto moment = first + days{day - 1} + hours{hour} + minutes{minute} +
                      seconds{second};
  const long long expected_seconds = moment.time_since_epoch().count();
  const std::string expected =
      expected_seconds < 0 || expected_seconds > 2147483647
          ? "4294967295"
          : std::to_string(expected_seconds);

  const std::string converted = g2x::convert_timestamp(timestamps, text);
  check(converted == expected, "date converts to another count", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::uint8_t control[16] = {};
  const std::size_t control_size = size < sizeof control ? size : sizeof control;
  std::memcpy(control, data, control_size);
  auto parts = g2x_fuzz::split_input(data + control_size, size - control_size, 3);
  const std::string& time_text = parts[0];
  const std::string& units = parts[1];
  const std::string& number = parts[2];

  double value = 0;
  std::memcpy(&value, control, sizeof value);
  float narrow = 0;
  std::memcpy(&narrow, control, sizeof narrow);
  std::int32_t integer = 0;
  std::memcpy(&integer, control, sizeof integer);

  check_read_int(integer);
  check_double_text(value);
  check_double_text(static_cast<double>(narrow));
  check_float_rules(narrow, units);
  check_float_rules(g2x::read_float(number), units);
  check_unit_conversion(number, units);
  check_unit_conversion(g2x::format_fixed(value), units);
  check_against_c_library(number);
  check_against_c_library(time_text);
  g2x::Timestamps timestamps;
  check_timestamp_text(timestamps, time_text);
  check_timestamp_text(timestamps, number);
  check_timestamp_against_c_library(timestamps, time_text);
  check_timestamp_against_c_library(timestamps, number);
  check_generated_date(timestamps, control + 8);
  return 0;
}
