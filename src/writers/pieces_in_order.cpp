#include "writers/pieces_in_order.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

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

namespace {

// The pieces of one render_pieces_in_order call, shared with the jobs it
// queued: a job may run after the call returned, and then finds its piece
// taken and touches nothing else.
class Pieces {
 public:
  enum class State { kPending, kTaken, kRendered, kFailed };

  Pieces(std::size_t count, const RenderPiece* render) : render_(render), pieces_(count) {}

  // Takes a pending piece to render it; false once someone else has it.
  // A piece the calling thread renders straight into the document stays
  // taken: only the workers' are waited for.
  bool take(std::size_t i, bool by_worker) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pieces_[i].state != State::kPending) return false;
    pieces_[i].state = State::kTaken;
    pieces_[i].by_worker = by_worker;
    return true;
  }

  // Renders a taken piece into its own buffer and tells whoever waits.
  void render_held(std::size_t i) noexcept {
    Markup out = take_spare();
    State end = State::kRendered;
    try {
      (*render_)(i, out);
    } catch (...) {
      end = State::kFailed;
    }
    if (end == State::kFailed) out.clear();  // rendered again in turn
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_[i].out = std::move(out);
    pieces_[i].state = end;
    changed_.notify_all();
  }

  // A worker's job: the piece, unless it was taken.
  void run(std::size_t i) noexcept {
    if (take(i, true)) render_held(i);
  }

  // Waits until piece i is rendered or failed; whether it was rendered.
  bool wait(std::size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return pieces_[i].state >= State::kRendered; });
    return pieces_[i].state == State::kRendered;
  }

  bool rendered(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return pieces_[i].state >= State::kRendered;
  }

  // Writes a rendered piece and keeps its buffer for a later one: fresh
  // memory for every piece would be paid again in page faults.
  void write_out(std::size_t i, Markup& doc) {
    Markup& out = pieces_[i].out;
    doc.stored(out.held());
    out.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      spare_.push_back(std::move(out));
    } catch (const std::bad_alloc&) {
      out.release();
    }
  }

  // No piece is rendered from here on: the pending ones are taken, and
  // those a worker renders are waited for, so that nothing uses the render
  // function after the call that owns it.
  void close() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    for (Piece& piece : pieces_) {
      if (piece.state == State::kPending) piece.state = State::kFailed;
    }
    changed_.wait(lock, [&] {
      return std::none_of(pieces_.begin(), pieces_.end(),
                          [](const Piece& p) { return p.state == State::kTaken && p.by_worker; });
    });
  }

 private:
  struct Piece {
    State state = State::kPending;
    bool by_worker = false;
    Markup out;
  };
  Markup take_spare() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return Markup();
    Markup out = std::move(spare_.back());
    spare_.pop_back();
    return out;
  }

  const RenderPiece* const render_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Piece> pieces_;
  std::vector<Markup> spare_;  // buffers of pieces written out
};

// Closes the pieces however the call ends.
struct ClosePieces {
  ~ClosePieces() { pieces->close(); }
  Pieces* pieces;
};

}  // namespace

void render_pieces_in_order(Markup& doc, WorkPool& pool, std::size_t count,
                            const RenderPiece& render) {
  // Enough pieces ahead that a worker finds the next one waiting, and few
  // enough that what they hold stays small beside the memory budget.
  const std::size_t ahead = std::min<std::size_t>(2 * pool.workers(), 8);
  auto pieces = std::make_shared<Pieces>(count, &render);
  const ClosePieces closing{pieces.get()};
  std::size_t queued = 1;  // piece 0 is the calling thread's
  for (std::size_t i = 0; i < count; ++i) {
    for (; queued < count && queued <= i + ahead; ++queued) {
      if (!pool.submit([pieces, queued] { pieces->run(queued); })) break;
    }
    if (pieces->take(i, false)) {
      render(i, doc);  // straight into the document
      continue;
    }
    // A worker has it: render what waits behind it meanwhile.
    for (std::size_t next = i + 1; next < queued && !pieces->rendered(i); ++next) {
      if (pieces->take(next, false)) pieces->render_held(next);
    }
    if (pieces->wait(i)) {
      pieces->write_out(i, doc);
    } else {
      render(i, doc);
    }
  }
}

void for_each_piece(WorkPool& pool, std::size_t count,
                    const std::function<void(std::size_t piece)>& work) {
  Markup nothing;
  render_pieces_in_order(nothing, pool, count, [&work](std::size_t i, Markup&) { work(i); });
}

}  // namespace g2x
