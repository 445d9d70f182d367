#include "reader/conversions.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "reader/tables.h"
#include "text/numbers.h"

namespace g2x {
namespace {

constexpr float kMicronsPerMil = 25.4f;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1..12).
std::int64_t days_from_civil(std::int64_t year, std::int64_t month,
                             std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(year, 400);
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year =
      (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

float thickness_to_mils(float value, std::string_view units, bool with_inch) {
  if (units == "microns") {
    return static_cast<float>(double{value} / double{kMicronsPerMil});
  }
  if (units == "mm") {
    float mils = static_cast<float>(double{value} / double{kMicronsPerMil});
    return static_cast<float>(double{mils} * 1000.0);
  }
  if (with_inch && units == "inch") {
    return static_cast<float>(double{value} * 1000.0);
  }
  return value;
}

float fahrenheit_to_celsius(float value, bool difference) {
  if (difference) return static_cast<float>(double{value} * 5.0 / 9.0);
  return static_cast<float>((double{value} - 32.0) * 5.0 / 9.0);
}

std::string unit_conversion(std::string_view value, std::string_view units) {
  std::string converted;
  append_fixed(&converted, thickness_to_mils(read_float(value), units, false));
  return converted;
}

namespace {

bool is_blank(std::string_view text) {
  for (char c : text) {
    if (!is_space(c)) return false;
  }
  return true;
}

// Digits and delimiters exactly at the places of "YYYY-MM-DD hh:mm:".
bool is_plain_timestamp(std::string_view text) {
  constexpr std::string_view kShape = "0000-00-00 00:00:";
  if (text.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = text[i];
    if (kShape[i] == '0' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  return true;
}

// Seconds from 1970 to the given minute, normalised as timegm does; 64-bit
// steps keep huge fields from overflowing.
std::int64_t minute_seconds(const std::int64_t (&fields)[5]) {
  std::int64_t year = fields[0] + 1900;
  std::int64_t month = fields[1];
  year += floor_div(month, 12);
  month -= floor_div(month, 12) * 12;
  std::int64_t days = days_from_civil(year, month + 1, 1) + fields[2] - 1;
  return days * 86400 + fields[3] * 3600 + fields[4] * 60;
}

// Seconds from 1970 to the time of a timestamp that is not in the plain
// form: pieces split at the delimiters as strtok would.
std::int64_t general_seconds(std::string_view text) {
  // Calendar fields as the C library keeps them: years since 1900, months
  // from 0. A missing piece leaves it and all later ones at 0.
  constexpr char kDelimiters[5] = {'-', '-', ' ', ':', ':'};
  constexpr std::int64_t kOffsets[5] = {-1900, -1, 0, 0, 0};
  std::int64_t fields[5] = {0, 0, 0, 0, 0};
  Tokenizer pieces{text, kDelimiters[0]};
  std::size_t found = 0;
  for (; found < 5; ++found) {
    pieces.separator = kDelimiters[found];
    const std::optional<std::string_view> piece = pieces.next();
    if (!piece) break;
    fields[found] = std::int64_t{read_int(*piece)} + kOffsets[found];
  }
  // The second is whatever follows the colon after the minute; nothing
  // follows a minute that ends the text.
  const std::int64_t second = found == 5 ? read_int(pieces.rest) : 0;
  return minute_seconds(fields) + second;
}

}  // namespace

std::int64_t Timestamps::plain_minute_seconds(std::string_view text) {
  constexpr std::size_t kPlain = sizeof minute_;
  if (minute_known_ && std::memcmp(text.data(), minute_, kPlain) == 0) {
    return minute_seconds_;
  }
  // The usual "YYYY-MM-DD hh:mm:" form splits at fixed places.
  constexpr std::size_t kStarts[5] = {0, 5, 8, 11, 14};
  constexpr std::size_t kLengths[5] = {4, 2, 2, 2, 2};
  constexpr std::int64_t kOffsets[5] = {-1900, -1, 0, 0, 0};
  std::int64_t fields[5] = {0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 5; ++i) {
    std::int64_t number = 0;
    for (std::size_t k = 0; k < kLengths[i]; ++k) {
      number = number * 10 + (text[kStarts[i] + k] - '0');
    }
    fields[i] = number + kOffsets[i];
  }
  std::memcpy(minute_, text.data(), kPlain);
  minute_seconds_ = minute_seconds(fields);
  minute_known_ = true;
  return minute_seconds_;
}

char* Timestamps::timestamp_digits(std::string_view text, char (&digits)[16]) {
  constexpr std::size_t kPlain = sizeof minute_;
  const bool same_minute = minute_known_ && text.size() >= kPlain &&
                           std::memcmp(text.data(), minute_, kPlain) == 0;
  std::int64_t seconds = 0;
  if (same_minute || is_plain_timestamp(text)) {
    seconds = plain_minute_seconds(text) + read_int(text.substr(kPlain));
  } else {
    seconds = general_seconds(text);
  }
  if (seconds < 0 || seconds > 2147483647) seconds = -1;

  // Written as an unsigned 32-bit number, so -1 reads 4294967295.
  return std::to_chars(digits, digits + sizeof digits,
                       static_cast<std::uint32_t>(seconds))
      .ptr;
}

void Timestamps::append_timestamp(std::string* out, std::string_view text) {
  if (is_blank(text)) {
    out->append(text);
    return;
  }
  char digits[16];
  char* end = timestamp_digits(text, digits);
  out->append(digits, end);
}

}  // namespace g2x
