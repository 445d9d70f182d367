// Consoles for converters that run side by side, shown on one console in
// converter order.
#ifndef GAUGE2XML_DRIVER_CONSOLE_TURNS_H_
#define GAUGE2XML_DRIVER_CONSOLE_TURNS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "reader/shared_batches.h"

namespace g2x {

/// Gives each converter whose turns `keeper` keeps a console of its own and
/// shows their output on `out` as if they had run one after the other: the
/// first converter's output, then the second's, and so on. The converter
/// whose turn it is writes straight through; the others hold their output,
/// and one whose held output would pass `hold_limit` bytes waits for its
/// turn. A converter that falls back to running alone drops what it held;
/// when it runs again it writes the same console from the start, and what
/// was already shown of it is not shown twice. `out` and `keeper` outlive
/// this; what it keeps is guarded by the keeper's lock.
class ConsoleTurns {
 public:
  ConsoleTurns(platform::Console& out, TurnKeeper& keeper, std::size_t hold_limit);

  /// The console of converter `turn` (0 first), to be written from the
  /// converter's own thread. Safe to ask for from any thread.
  platform::Console& console(std::size_t turn) { return *slots_[turn]; }

  /// Converter `turn` has written everything: the keeper passes the turn
  /// on, and each converter whose turn came shows what it held. Called from
  /// the converter's own thread.
  void finish(std::size_t turn);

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
  void show(std::size_t turn, std::string_view text);

  platform::Console& out_;
  TurnKeeper& keeper_;
  const std::size_t hold_limit_;
  std::vector<std::string> held_;
  std::vector<std::size_t> shown_;  // bytes of each converter on `out_`
  std::vector<std::size_t> skip_;   // of those, still to come again
  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace g2x

#endif  // GAUGE2XML_DRIVER_CONSOLE_TURNS_H_
