// Consoles for converters that run side by side, shown on one console in
// converter order.
#ifndef GAUGE2XML_DRIVER_CONSOLE_TURNS_H_
#define GAUGE2XML_DRIVER_CONSOLE_TURNS_H_

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace g2x {

/// Gives each of `count` converters a console of its own and shows their
/// output on `out` as if they had run one after the other: the first
/// converter's output, then the second's, and so on. The converter whose
/// turn it is writes straight through; the others hold their output, and
/// one whose held output would pass `hold_limit` bytes waits for its turn.
/// A converter that falls back to running alone drops what it held; when it
/// runs again it writes the same console from the start, and what was
/// already shown of it is not shown twice.
class ConsoleTurns {
 public:
  ConsoleTurns(platform::Console& out, std::size_t count, std::size_t hold_limit);

  /// The console of converter `turn` (0 first). Safe from any thread.
  platform::Console& console(std::size_t turn) { return *slots_[turn]; }

  /// Converter `turn` has written everything. Called from its own thread.
  void finish(std::size_t turn);

  /// Converter `turn` and every one after it stop waiting for their turn
  /// (RunAgainAlone from their writes); the converters before it go on.
  void fall_back_from(std::size_t turn);

  /// Converter `turn` stopped without finishing: its held output is
  /// dropped, and its next run starts after what was shown of it. Called
  /// from its own thread.
  void drop(std::size_t turn);

 private:
  // Gathers a converter's small writes, so that the turns are not locked
  // for each of them.
  class Slot : public platform::Console {
   public:
    Slot(ConsoleTurns& turns, std::size_t turn) : turns_(turns), turn_(turn) {}
    void write(std::string_view text) override;
    void flush() override;
    void discard() { std::string().swap(gathered_); }

   private:
    static constexpr std::size_t kGather = 1 << 14;
    ConsoleTurns& turns_;
    std::size_t turn_;
    std::string gathered_;
  };

  void write(std::size_t turn, std::string_view text);

  platform::Console& out_;
  const std::size_t hold_limit_;
  std::mutex mutex_;
  std::condition_variable turn_passed_;
  std::size_t current_ = 0;  // whose output goes straight to `out_`
  std::size_t fall_back_from_;
  std::vector<std::string> held_;
  std::vector<bool> finished_;
  std::vector<std::size_t> shown_;  // bytes of each converter on `out_`
  std::vector<std::size_t> skip_;   // of those, still to come again
  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace g2x

#endif  // GAUGE2XML_DRIVER_CONSOLE_TURNS_H_
