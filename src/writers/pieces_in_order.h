// A large set's readings rendered in pieces side by side and written in
// order, the same bytes as one pass.
#ifndef GAUGE2XML_WRITERS_PIECES_IN_ORDER_H_
#define GAUGE2XML_WRITERS_PIECES_IN_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "reader/readings_index.h"
#include "writers/markup.h"
#include "writers/memory_budget.h"
#include "writers/work_pool.h"

namespace g2x {

/// How a converter's large sets are rendered in pieces side by side: on
/// `pool`'s workers and the converter's own thread, a set of at least two
/// pieces of `piece_lines` lines each, what the pieces rendered ahead of
/// their turn hold counted against `budget` where there is one. Outlives
/// the converter run.
struct PieceWork {
#ifdef G2X_PIECE_LINES
  // A build that checks the pieces against one pass cuts them small.
  static constexpr std::uint32_t kPieceLines = G2X_PIECE_LINES;
#else
  static constexpr std::uint32_t kPieceLines = 16384;
#endif
  WorkPool* pool = nullptr;
  std::uint32_t piece_lines = kPieceLines;
  MemoryBudget* budget = nullptr;
};

/// Lines `first` up to `end` of one run of a set's lines.
struct LineRange {
  std::uint32_t first;
  std::uint32_t end;
};

/// The lines for_each_line_of_set(set, carried_set) visits, cut into
/// ranges of at most `most` lines; none spans two runs, so only a range's
/// first line may begin a run.
std::vector<LineRange> cut_into_ranges(const ReadingsIndex& index, std::int32_t set,
                                       std::optional<std::int32_t> carried_set,
                                       std::uint32_t most);

/// `lines` cut into ranges of at most `work->piece_lines` lines, where
/// there are workers and at least two pieces; nothing otherwise.
std::vector<LineRange> pieces_of_lines(const PieceWork* work, LineRange lines);

/// cut_into_ranges by `work`, where the set is worth rendering in pieces:
/// there are workers, and it has at least two pieces of about
/// `work->piece_lines` lines. Nothing otherwise.
std::vector<LineRange> pieces_of_set(const PieceWork* work, const ReadingsIndex& index,
                                     std::int32_t set, std::optional<std::int32_t> carried_set);

/// Sets `first` up to `end` of a batch's list of sets.
struct SetRange {
  std::size_t first;
  std::size_t end;
};

/// The sets of a batch after its first, of `count` sets in all whose
/// statistics and readings are `bytes`, cut into ranges of about 2 ×
/// `work->piece_lines` bytes of that input each: where there are workers,
/// its sets are small on average and there are at least two ranges.
/// Nothing otherwise.
std::vector<SetRange> later_set_ranges(const PieceWork* work, std::size_t count,
                                       std::uint64_t bytes);

/// Renders piece `piece` into `out`. Called on any thread, for several
/// pieces at once: it reads only what nothing changes meanwhile and keeps
/// its scratch space its own. What a piece takes of the pieces before it is
/// worked out from their input before the pieces are rendered, so its bytes
/// are the same whenever it runs. It throws where it cannot render (out of
/// memory).
using RenderPiece = std::function<void(std::size_t piece, Markup& out)>;

/// Writes pieces 0 to `count` - 1 into `doc`, in order: the calling thread
/// renders those no worker took yet as they come (and, unless the pool
/// leaves it free, those queued behind the one it waits for), while the
/// workers of `work`'s pool render the next few into memory, counted
/// against `work`'s budget until written. A piece a worker could not render
/// (and every piece not queued by then) is rendered in turn by the calling
/// thread; an exception of the calling thread's own rendering goes
/// out once no worker renders a piece any more. A few pieces per worker,
/// past the one being written, are held.
void render_pieces_in_order(Markup& doc, const PieceWork& work, std::size_t count,
                            const RenderPiece& render);

/// Renders job `job` into `out` and prints into `console`: a RenderPiece
/// for jobs that print.
using RenderJob =
    std::function<void(std::size_t job, Markup& out, platform::Console& console)>;

/// render_pieces_in_order for jobs that print: a job rendered ahead of its
/// turn holds what it prints, which goes to `console` in its turn, before
/// its bytes go into `doc`; a job rendered in its turn is given `doc` and
/// `console` themselves. A job rendered ahead that would hold more than
/// about `most_bytes` of either fails as one out of memory does: it is
/// rendered again in turn. `console` is the calling thread's.
void render_jobs_in_order(Markup& doc, platform::Console& console, const PieceWork& work,
                          std::size_t count, const RenderJob& render, std::size_t most_bytes);

/// Runs work(0) to work(`count` - 1) on the calling thread and the pool's
/// workers, in any order, and returns once every one is done; for what the
/// pieces need worked out before they are rendered. An exception goes out
/// as render_pieces_in_order's does.
void for_each_piece(WorkPool& pool, std::size_t count,
                    const std::function<void(std::size_t piece)>& work);

/// Prints what `index` reports for a set's pass into `console` (the
/// calling thread's), in ranges of lines rendered side by side on
/// `work`'s pool where there are workers and at least two ranges (of up to
/// a quarter of `work->piece_lines` lines, and at least 64); in one pass
/// otherwise.
void report_in_ranges(platform::Console& console, const PieceWork* work,
                      const ReadingsIndex& index, std::string_view converter,
                      ReadingsIndex::Lookup& lookup);

/// How a large readings text is indexed side by side on `work`'s pool;
/// nothing (one pass) without workers.
ReadingsIndex::SideBySide index_side_by_side(const PieceWork* work);

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_PIECES_IN_ORDER_H_
