// Thickness, temperature and time conversions. Thickness and temperature
// arithmetic keeps the 32-bit float steps, as the printed digits depend on
// them.
#ifndef GAUGE2XML_READER_CONVERSIONS_H_
#define GAUGE2XML_READER_CONVERSIONS_H_

#include <string>
#include <string_view>

namespace g2x {

/// A thickness in mils from "microns", "mm" or, when `with_inch`, "inch";
/// any other units text leaves the value unchanged.
float thickness_to_mils(float value, std::string_view units, bool with_inch);

/// Degrees Fahrenheit to Celsius; a `difference` of temperatures is only
/// scaled.
float fahrenheit_to_celsius(float value, bool difference);

/// Rewrites *value as the "%f" form of its number in mils ("inch" not
/// included). Returns 0, or -1 when an argument is missing.
int unit_conversion(std::string* value, const char* units);

/// Replaces a "YYYY-MM-DD hh:mm:ss" text by its seconds since 1970-01-01 UTC,
/// 4294967295 when out of the 32-bit range. Blank texts stay. Returns 0.
int convert_timestamp(std::string* text);

/// Appends what convert_timestamp would leave of `text` to *out.
void append_timestamp(std::string* out, std::string_view text);

}  // namespace g2x

#endif  // GAUGE2XML_READER_CONVERSIONS_H_
