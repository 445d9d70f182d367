// What the program prints for its help and version options.
#ifndef GAUGE2XML_DRIVER_USAGE_H_
#define GAUGE2XML_DRIVER_USAGE_H_

#include <string_view>

namespace g2x {

/// The usage text, as USAGE.txt holds it.
std::string_view usage_text();

/// "gauge2xml <version>" and a line feed.
std::string_view version_text();

}  // namespace g2x

#endif  // GAUGE2XML_DRIVER_USAGE_H_
