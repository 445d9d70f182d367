// The converters of a run, written side by side by one thread, folder by
// folder, with one pool rendering their jobs ahead of their turn.
#ifndef GAUGE2XML_DRIVER_CONVERTER_LANES_H_
#define GAUGE2XML_DRIVER_CONVERTER_LANES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "writers/converter_run.h"
#include "writers/family.h"
#include "writers/memory_budget.h"
#include "writers/work_pool.h"

namespace g2x {

/// Thrown where a converter's console text held for its turn would pass
/// what it may hold.
struct ConsoleHeldFull {};

/// A converter's console in the run: held until the converter's turn (every
/// converter before it is done), then straight through to the program's
/// console. Held text counts against the run's budget, and throws
/// ConsoleHeldFull past `most_held` bytes. Used by one thread at a time: the
/// thread that drives the run, or a worker finishing the converter's
/// document (and only the converter whose turn it is writes to `out`);
/// `out` and `budget` outlive it.
class LaneConsole : public platform::Console {
 public:
  LaneConsole(platform::Console& out, MemoryBudget& budget, std::size_t most_held)
      : out_(out), budget_(budget), most_held_(most_held) {}
  void write(std::string_view text) override;
  /// From here on holds whatever comes: what a converter prints once its
  /// document is written is little, and it is not to start again for it.
  void hold_without_limit() { most_held_ = static_cast<std::size_t>(-1); }
  /// Whether `more` bytes could be held beside what is.
  bool has_room_for(std::uint64_t more) const {
    return direct_ || more <= most_held_ - held_.size();
  }
  void flush() override;
  /// The converter's turn has come: what it held is shown.
  void show();
  /// What was written straight through: a converter run again alone shows
  /// it once only.
  std::size_t shown() const { return shown_; }
  /// Drops what is held, for a converter run again alone.
  void drop() noexcept;

 private:
  static constexpr std::size_t kCountedPiece = std::size_t{64} << 10;

  platform::Console& out_;
  MemoryBudget& budget_;
  std::size_t most_held_;
  bool direct_ = false;
  std::string held_;
  MemoryReservation memory_;
  std::size_t shown_ = 0;
};

/// Runs the converters of `families`, in that order, on `root` in `files`,
/// writing the documents into `data_folder`: the root listed once, each
/// batch folder loaded once for every converter that is writing, and the
/// documents written side by side, folder by folder, on this thread;
/// `pool` (null: none) renders pieces of large sets and small batches
/// ahead of their turn. The console shows each converter's output whole,
/// in order. Where the run falls short (memory, descriptors, space) it lets
/// go of what the converters beside each other hold, `pool` included, and
/// runs every converter not yet done again alone, one after another, so
/// that the console and documents are those of converters run one after
/// another under the same limit. What the converters whose turn has not
/// come hold (loads, renderings, console text) counts against `budget`
/// bytes. Returns each converter's report.
std::vector<ConverterReport> run_converter_lanes(platform::Console& console,
                                                 platform::FileSystem& files,
                                                 const platform::Path& root,
                                                 const std::optional<platform::Path>& data_folder,
                                                 std::span<const Family> families,
                                                 std::unique_ptr<WorkPool> pool,
                                                 std::size_t budget);

}  // namespace g2x

#endif  // GAUGE2XML_DRIVER_CONVERTER_LANES_H_
