// Console output shared by both platforms: standard output through stdio,
// which on Windows stays in text mode. Standard error is each system's own.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

class StandardStream : public Console {
 public:
  explicit StandardStream(std::FILE* stream) : stream_(stream) {}
  void write(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stream_);
  }
  void flush() override { std::fflush(stream_); }

 private:
  std::FILE* stream_;
};

}  // namespace

void Console::printf(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (needed < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(needed) < sizeof small) {
    va_end(again);
    write(std::string_view(small, static_cast<size_t>(needed)));
    return;
  }
  std::string big(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, again);
  va_end(again);
  big.resize(static_cast<size_t>(needed));
  write(big);
}

Console& standard_output() {
  static StandardStream console(stdout);
  return console;
}

void console_flush() { std::fflush(stdout); }

void buffer_standard_output() {
  // stdio takes a size only with a buffer, which must live as long as the
  // stream.
  static char buffer[std::size_t{1} << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

}  // namespace platform
