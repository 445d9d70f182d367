#ifndef GAUGE2XML_TESTS_UNIT_TEST_SUPPORT_H_
#define GAUGE2XML_TESTS_UNIT_TEST_SUPPORT_H_

#include <string>
#include <string_view>

namespace g2x {

/// `text` with each line feed stored as CR LF, as documents hold it.
inline std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace g2x

#endif  // GAUGE2XML_TESTS_UNIT_TEST_SUPPORT_H_
