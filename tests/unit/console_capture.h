#ifndef GAUGE2XML_TESTS_UNIT_CONSOLE_CAPTURE_H_
#define GAUGE2XML_TESTS_UNIT_CONSOLE_CAPTURE_H_

#include <string>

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

}  // namespace g2x

#endif  // GAUGE2XML_TESTS_UNIT_CONSOLE_CAPTURE_H_
