#include "writers/pieces_in_order.h"

#include <algorithm>
#include <new>
#include <optional>

#include "writers/held_console.h"
#include "writers/jobs_in_order.h"

namespace g2x {

namespace {

// Appends lines `first` up to `end` to *ranges, cut into ranges of at most
// `most` (at least 1) lines.
void cut(std::uint32_t first, std::uint32_t end, std::uint32_t most,
         std::vector<LineRange>* ranges) {
  for (; end - first > most; first += most) ranges->push_back({first, first + most});
  ranges->push_back({first, end});
}

}  // namespace

std::vector<LineRange> cut_into_ranges(const ReadingsIndex& index, std::int32_t set,
                                       std::optional<std::int32_t> carried_set,
                                       std::uint32_t most) {
  most = std::max<std::uint32_t>(most, 1);
  std::vector<LineRange> ranges;
  index.for_each_run_of_set(set, carried_set, [&](std::uint32_t first, std::uint32_t end) {
    cut(first, end, most, &ranges);
  });
  return ranges;
}

namespace {

// Whether `work` has workers to render pieces of at least one line.
bool splits(const PieceWork* work) {
  return work != nullptr && work->pool->workers() != 0 && work->piece_lines != 0;
}

}  // namespace

std::vector<LineRange> pieces_of_lines(const PieceWork* work, LineRange lines) {
  if (!splits(work)) return {};
  if (lines.end - lines.first < 2 * std::uint64_t{work->piece_lines}) return {};
  std::vector<LineRange> ranges;
  cut(lines.first, lines.end, work->piece_lines, &ranges);
  return ranges;
}

std::vector<LineRange> pieces_of_set(const PieceWork* work, const ReadingsIndex& index,
                                     std::int32_t set, std::optional<std::int32_t> carried_set) {
  if (!splits(work) || index.empty()) return {};
  std::vector<LineRange> ranges = cut_into_ranges(index, set, carried_set, work->piece_lines);
  // Worth it for a few long runs of lines, not for many short ones.
  std::uint64_t lines = 0;
  for (const LineRange& range : ranges) lines += range.end - range.first;
  if (ranges.size() < 2 || lines < ranges.size() * std::uint64_t{work->piece_lines} / 2) return {};
  return ranges;
}

std::vector<SetRange> later_set_ranges(const PieceWork* work, std::size_t count,
                                       std::uint64_t bytes) {
  // Sets larger than this on average are better written one by one, each
  // in pieces where it is large.
  constexpr std::uint64_t kLargestSetOnAverage = 8 << 10;
  if (!splits(work) || count < 3 || bytes / count > kLargestSetOnAverage) return {};
  const std::uint64_t per_set = std::max<std::uint64_t>(bytes / count, 1);
  const std::size_t sets = static_cast<std::size_t>(
      std::max<std::uint64_t>(2 * std::uint64_t{work->piece_lines} / per_set, 1));
  if (count - 1 <= sets) return {};
  std::vector<SetRange> ranges;
  for (std::size_t first = 1; first < count; first += sets) {
    ranges.push_back({first, std::min(first + sets, count)});
  }
  return ranges;
}

void render_jobs_in_order(Markup& doc, platform::Console& console, const PieceWork& work,
                          std::size_t count, const RenderJob& render, std::size_t most_bytes) {
  WorkPool& pool = *work.pool;
  // Enough jobs ahead that a worker finds the next one waiting, and few
  // enough that what they hold stays small beside the memory budget.
  const std::size_t ahead = std::min<std::size_t>(2 * pool.workers(), 8);
  std::optional<JobsInOrder> jobs;
  try {
    // Closed however the call ends, so that nothing uses `render` after it.
    jobs.emplace(pool, JobBounds{.bytes = most_bytes,
                                 .console = most_bytes,
                                 .budget = work.budget,
                                 .past_budget = true});
  } catch (const std::bad_alloc&) {
    // No memory to keep the jobs apart: one after another, as one
    // processor renders them.
    for (std::size_t i = 0; i < count; ++i) render(i, doc, console);
    return;
  }
  // Rendering what waits behind the job in turn would keep the calling
  // thread from writing out what the workers render, where they are many.
  const bool helps = !pool.leaves_caller_free();
  std::size_t queued = 1;  // job 0 is the calling thread's
  for (std::size_t i = 0; i < count; ++i) {
    // Once a job failed ahead, the rest are rendered in turn, nothing else
    // in flight.
    for (; queued < count && queued <= i + ahead && !jobs->failed_ahead(); ++queued) {
      if (!jobs->queue(queued, [&render, queued](Markup& out, platform::Console& printed) {
            render(queued, out, printed);
          })) {
        break;
      }
    }
    if (!jobs->write_out(i, doc, console, helps)) render(i, doc, console);
  }
}

void render_pieces_in_order(Markup& doc, const PieceWork& work, std::size_t count,
                            const RenderPiece& render) {
  SilentConsole silent;
  render_jobs_in_order(
      doc, silent, work, count,
      [&render](std::size_t i, Markup& out, platform::Console&) { render(i, out); },
      static_cast<std::size_t>(-1));
}

void for_each_piece(WorkPool& pool, std::size_t count,
                    const std::function<void(std::size_t piece)>& work) {
  Markup nothing;
  render_pieces_in_order(nothing, {.pool = &pool}, count,
                         [&work](std::size_t i, Markup&) { work(i); });
}

namespace {

// Prints `index`'s report in ranges of `per_range` units, side by side.
void report_ranges(platform::Console& console, const PieceWork& work, const ReadingsIndex& index,
                   std::string_view converter, std::size_t per_range) {
  // A range ahead that prints more than this is printed again in its turn.
  constexpr std::size_t kMostRangeText = std::size_t{4} << 20;
  const std::size_t units = index.report_units();
  Markup nothing;
  render_jobs_in_order(
      nothing, console, work, (units + per_range - 1) / per_range,
      [&](std::size_t i, Markup&, platform::Console& printed) {
        ReadingsIndex::Lookup own;
        index.report_range(printed, converter, own,
                           {i * per_range, std::min(units, (i + 1) * per_range)});
      },
      kMostRangeText);
}

}  // namespace

void report_in_ranges(platform::Console& console, const PieceWork* work,
                      const ReadingsIndex& index, std::string_view converter,
                      ReadingsIndex::Lookup& lookup) {
  // A unit holds up to 64 lines that print; a range, up to a quarter of
  // a piece's lines, as each line prints a few times its own bytes.
  const std::size_t units = index.report_units();
  if (units == 0) return;
  const std::size_t per_range =
      std::max<std::size_t>(splits(work) ? work->piece_lines / 256 : 0, 1);
  // Lines print a few dozen bytes each, and a range printed in turn prints
  // them one by one.
  GatheringConsole gathering(console);
  try {
    if (!splits(work) || units < 2 * per_range) {
      index.report(gathering, converter, lookup);
    } else {
      report_ranges(gathering, *work, index, converter, per_range);
    }
  } catch (...) {
    // What the lines before printed is out, as when each line printed alone.
    gathering.print_gathered();
    throw;
  }
  gathering.print_gathered();
}

ReadingsIndex::SideBySide index_side_by_side(const PieceWork* work) {
  if (work == nullptr || work->pool == nullptr || work->pool->workers() == 0) return {};
  WorkPool* const pool = work->pool;
  return [pool](std::size_t count, const std::function<void(std::size_t)>& piece) {
    for_each_piece(*pool, count, piece);
  };
}

}  // namespace g2x
