#include "text/messages.h"

namespace g2x::messages {

void write_echo(platform::Console& console, std::string_view text) {
  // In pieces: printf would stop at a NUL byte of the text.
  constexpr std::string_view kFormat = kEcho;
  constexpr std::size_t kAt = kFormat.find("%s");
  console.write(kFormat.substr(0, kAt));
  console.write(text);
  console.write(kFormat.substr(kAt + 2));
}

}  // namespace g2x::messages
