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

/// Gathers many small writes into a few large ones to `out`: what it holds
/// goes out once it holds 64 KiB, before a write that large (which goes
/// through as it is), on flush and on print_gathered, which its owner calls
/// however its writes end. One thread's.
class GatheringConsole final : public platform::Console {
 public:
  explicit GatheringConsole(platform::Console& out) : out_(out) {}
  void write(std::string_view more) override {
    if (more.size() >= kGathered) {
      print_gathered();
      out_.write(more);
      return;
    }
    gathered_.append(more);
    if (gathered_.size() >= kGathered) print_gathered();
  }
  void flush() override {
    print_gathered();
    out_.flush();
  }
  void print_gathered() {
    if (!gathered_.empty()) out_.write(gathered_);
    gathered_.clear();
  }

 private:
  static constexpr std::size_t kGathered = std::size_t{64} << 10;
  platform::Console& out_;
  std::string gathered_;
};

/// A console for jobs that print nothing.
struct SilentConsole : platform::Console {
  void write(std::string_view) override {}
};

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_HELD_CONSOLE_H_
