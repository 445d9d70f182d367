// Console text a job ahead of its turn holds, to be printed in its turn.
#ifndef GAUGE2XML_WRITERS_HELD_CONSOLE_H_
#define GAUGE2XML_WRITERS_HELD_CONSOLE_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "writers/markup.h"

namespace g2x {

/// Holds what is written, up to `most` bytes; a write past that throws
/// MarkupFull, as a Markup told to hold at most so much does. One thread's.
struct HeldConsole : platform::Console {
  explicit HeldConsole(std::size_t at_most = 0) : most(at_most) {}
  void write(std::string_view more) override {
    if (more.size() > most - std::min(text.size(), most)) throw MarkupFull{};
    text.append(more);
  }
  std::string text;
  std::size_t most;
};

/// A console for jobs that print nothing.
struct SilentConsole : platform::Console {
  void write(std::string_view) override {}
};

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_HELD_CONSOLE_H_
