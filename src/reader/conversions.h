// Thickness, temperature and time conversions. Thickness and temperature
// arithmetic keeps the 32-bit float steps, as the printed digits depend on
// them.
#ifndef GAUGE2XML_READER_CONVERSIONS_H_
#define GAUGE2XML_READER_CONVERSIONS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace g2x {

/// A thickness in mils from "microns", "mm" or, when `with_inch`, "inch";
/// any other units text leaves the value unchanged.
float thickness_to_mils(float value, std::string_view units, bool with_inch);

/// Degrees Fahrenheit to Celsius; a `difference` of temperatures is only
/// scaled.
float fahrenheit_to_celsius(float value, bool difference);

/// The "%f" form of `value`'s number in mils ("inch" not included).
std::string unit_conversion(std::string_view value, std::string_view units);

/// Turns "YYYY-MM-DD hh:mm:ss" texts into seconds since 1970-01-01 UTC,
/// 4294967295 when out of the 32-bit range; blank texts stay. Readings
/// follow each other within a minute, so the last minute is remembered:
/// each converter owns one.
class Timestamps {
 public:
  /// Appends what the conversion leaves of `text` to *out.
  void append_timestamp(std::string* out, std::string_view text);

 private:
  // The digits of a timestamp that is not blank; returns where they end.
  char* timestamp_digits(std::string_view text, char (&digits)[16]);
  // Seconds from 1970 to the minute of a plain "YYYY-MM-DD hh:mm:" text.
  std::int64_t plain_minute_seconds(std::string_view text);

  char minute_[17] = {};
  std::int64_t minute_seconds_ = 0;
  bool minute_known_ = false;
};

}  // namespace g2x

#endif  // GAUGE2XML_READER_CONVERSIONS_H_
