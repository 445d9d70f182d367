#ifndef GAUGE2XML_TESTS_UNIT_TEST_SUPPORT_H_
#define GAUGE2XML_TESTS_UNIT_TEST_SUPPORT_H_

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace g2x {

/// Collects console output for the lifetime of the object.
class ConsoleCapture {
 public:
  ConsoleCapture() : outer_(platform::console_capture(&text_)) {}
  ~ConsoleCapture() { platform::console_capture(outer_); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string* outer_;
};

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
