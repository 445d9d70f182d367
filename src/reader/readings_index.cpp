#include "reader/readings_index.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include "reader/tables.h"
#include "text/messages.h"
#include "text/numbers.h"
#include "text/word_bytes.h"

namespace g2x {
namespace {

// A text is split side by side in pieces of about this many bytes, where
// it has at least two; what a piece holds while it waits to be put
// together is a few bytes a line.
constexpr std::size_t kPieceBytes = std::size_t{512} << 10;

}  // namespace

// Field "1" gives index 0 and "0" gives -1; the number -2147483648 wraps to 2147483647.
std::int32_t reading_index_from_field(std::string_view field) {
  // Index fields are untrusted: the subtraction wraps as 32-bit two's
  // complement instead of overflowing.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(read_int(field)) - 1u);
}

ReadingsIndex::ReadingsIndex(std::string_view readings, std::vector<ReadingsColumn> columns,
                             std::optional<std::size_t> set_column,
                             const SideBySide& side_by_side)
    : readings_(readings), columns_(std::move(columns)), set_column_(set_column) {
  Tokenizer lines{readings, '\n'};
  const std::optional<std::string_view> header = next_readings_line(lines);
  if (!header) return;
  std::vector<int> positions;
  for (const ReadingsColumn& column : columns_) {
    const int position = get_readings_field_index(*header, column.name);
    positions.push_back(position);
    rules_.push_back({position, column.what.has_value(),
                      position >= 0 && column.carry != Carry::kOwnLineOnly,
                      column.carry == Carry::kEarlierPositiveSets});
  }
  keep_ = fields_to_keep(positions);
  lacking_.assign(columns_.size(), 0);
  lacking_runs_.resize(columns_.size());
  // Room for the lines at once: grown step by step, the line starts of a
  // large text were copied over and over into fresh memory, and held up
  // to twice their size. Empty lines are no lines, so the room is for the
  // runs of bytes between line feeds: the lines, and any that are a lone
  // CR.
  const std::string_view rest = readings.substr(static_cast<std::size_t>(
      header->data() + header->size() - readings.data()));
  const std::size_t room = count_runs(rest, '\n') + 1;
  starts_.reserve(room);
  problem_bits_.reserve(room / 64 + 1);
  // Pieces whose lines give their own set number may be split apart; a set
  // column given only by sets above 0 would make each wait for the one
  // before it.
  if (side_by_side && rest.size() >= 2 * kPieceBytes &&
      !(set_column_ && rules_[*set_column_].positive_sets_only)) {
    build_side_by_side(lines.rest, side_by_side);
  } else {
    add_lines(lines.rest);
  }
  std::vector<std::uint8_t>().swap(lacking_);
  // The lookups search these by line: they were filled in line order.
  [[maybe_unused]] auto by_line = [](const auto& a, const auto& b) {
    return a.first_line < b.first_line;
  };
  assert(std::is_sorted(set_runs_.begin(), set_runs_.end(), by_line));
  assert(std::is_sorted(blocks_.begin(), blocks_.end(), by_line));
  for ([[maybe_unused]] const std::vector<std::uint32_t>& runs : lacking_runs_) {
    assert(std::adjacent_find(runs.begin(), runs.end(), std::greater_equal<>()) == runs.end());
  }
  run_order_.resize(set_runs_.size());
  for (std::uint32_t run = 0; run < run_order_.size(); ++run) run_order_[run] = run;
  std::stable_sort(run_order_.begin(), run_order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return set_runs_[a].set < set_runs_[b].set;
  });
}

std::optional<std::string_view> ReadingsIndex::field_at(
    std::size_t c, std::span<const std::string_view> fields) const {
  const int position = rules_[c].position;
  // An absent column and a line with too few fields look the same to callers: no field.
  if (position < 0 || static_cast<std::size_t>(position) >= fields.size()) return std::nullopt;
  return fields[static_cast<std::size_t>(position)];
}

bool ReadingsIndex::gives(std::size_t c, std::span<const std::string_view> fields,
                          bool positive_set) const {
  std::optional<std::string_view> field = field_at(c, fields);
  return field && gives_field(c, *field, positive_set);
}

// A field can be present and still not count: one too long for its buffer, or, for a column taken
// from positive sets only, one on a line of set 0 or below. Such a line carries an earlier value
// instead.
bool ReadingsIndex::gives_field(std::size_t c, std::string_view field, bool positive_set) const {
  if (readings_field_too_long(field)) return false;
  return !rules_[c].positive_sets_only || positive_set;
}

bool ReadingsIndex::carries(std::size_t c) const {
  return rules_[c].carries;
}

void ReadingsIndex::add_line_start(std::size_t offset) {
  if (blocks_.empty() || line_count_ - blocks_.back().first_line == (1u << 16) ||
      offset - blocks_.back().base > 0xffffffffu) {
    blocks_.push_back({line_count_, offset});
  }
  starts_.push_back(static_cast<std::uint32_t>(offset - blocks_.back().base));
}

void ReadingsIndex::add_to_set(std::uint32_t line, std::int32_t set) {
  if (set_runs_.empty() || set_runs_.back().set != set) set_runs_.push_back({line, set});
}

// Marks the lines of `bits` in `word` as ones that print a message; the
// word is there already. Words come in order, each perhaps more than once.
void ReadingsIndex::add_problem_bits(std::size_t word, std::uint64_t bits) {
  if (bits == 0) return;
  if (problem_words_.empty() || problem_words_.back() != word) {
    problem_words_.push_back(static_cast<std::uint32_t>(word));
  }
  problem_bits_[word] |= bits;
}

// add_line_start for lines beginning at `starts` from `from`, a block's
// worth of lines at a time.
void ReadingsIndex::append_starts(std::size_t from, std::span<const std::uint32_t> starts) {
  while (!starts.empty()) {
    add_line_start(from + starts.front());
    ++line_count_;
    starts = starts.subspan(1);
    const Block& block = blocks_.back();
    std::size_t fit = std::min<std::size_t>(starts.size(),
                                            (1u << 16) - (line_count_ - block.first_line));
    // Starts grow, so the block holds them all if it holds the last.
    if (fit > 0 && from + starts[fit - 1] - block.base > 0xffffffffu) fit = 0;
    // Room for the lines was mostly made at once; a plain loop the
    // compiler can widen. More room is made as one line at a time would
    // make it: growing by what is held rather than by the room, the room
    // fell short of a text's lines and was doubled again at its end.
    const std::size_t old = starts_.size();
    if (starts_.capacity() - old < fit) starts_.reserve(std::max(old + fit, 2 * starts_.capacity()));
    starts_.resize(old + fit);
    std::uint32_t* const out = starts_.data() + old;
    const auto shift = static_cast<std::uint32_t>(from - block.base);
    for (std::size_t i = 0; i < fit; ++i) out[i] = starts[i] + shift;
    line_count_ += static_cast<std::uint32_t>(fit);
    starts = starts.subspan(fit);
  }
}

void ReadingsIndex::add_lines(std::string_view text) {
  Tokenizer lines{text, '\n'};
  while (const std::optional<std::string_view> line = next_readings_line(lines)) {
    add_line(static_cast<std::size_t>(line->data() - readings_.data()), *line);
  }
}

void ReadingsIndex::add_line(std::size_t offset, std::string_view text) {
  const std::uint32_t line_no = line_count_;
  std::vector<std::string_view>& own = lookup_.own;
  split_fields(text, keep_, &own);
  if (set_column_ && gives(*set_column_, own, current_set_ > 0)) {
    current_set_ = read_int(*field_at(*set_column_, own));
  }
  bool problem = false;
  const bool positive_set = current_set_ > 0;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    std::optional<std::string_view> field = field_at(c, own);
    const bool too_long = field && readings_field_too_long(*field);
    problem = problem || too_long || (!field && rules_[c].reported);
    const bool lacks = !(field && gives_field(c, *field, positive_set));
    if (lacks && carries(c) && !lacking_[c]) lacking_runs_[c].push_back(line_no);
    lacking_[c] = lacks ? 1 : 0;
  }
  if (line_no / 64 == problem_bits_.size()) problem_bits_.push_back(0);
  if (problem) add_problem_bits(line_no / 64, std::uint64_t{1} << (line_no % 64));
  if (!current_set_) {
    first_set_line_ = line_no + 1;
  } else if (set_column_) {
    add_to_set(line_no, *current_set_);
  }
  add_line_start(offset);
  ++line_count_;
}

// The lines of one piece of the text, indexed on their own: numbered from
// the piece's first line that gives a set number (every line, without a
// set column). The lines before it take their set from the pieces before,
// so they are indexed only once those are put together.
struct ReadingsIndex::Piece {
  std::string_view text;  // whole lines
  std::vector<std::string_view> before_set;
  std::vector<std::uint32_t> starts;  // from the start of the piece
  std::vector<std::uint64_t> problem_bits;
  std::vector<SetRun> set_runs;
  // Per column: where runs of lines lacking it begin, as though the line
  // before the piece gave it; and whether the piece's last line lacks it.
  std::vector<std::vector<std::uint32_t>> lacking_runs;
  std::vector<std::uint8_t> lacking;
  std::optional<std::int32_t> last_set;
  std::vector<std::string_view> own;  // the line being split
};

// Indexes as add_line does, into the piece: on any thread, as it changes
// nothing of the index.
ReadingsIndex::Piece ReadingsIndex::index_piece(std::string_view text) const {
  // Built apart from the piece's slot: the slots of pieces indexed side by
  // side share cache lines. And a piece that ran out of memory on a worker
  // is indexed again in turn, nothing of that attempt kept.
  Piece piece;
  piece.text = text;
  piece.lacking.assign(columns_.size(), 0);
  piece.lacking_runs.resize(columns_.size());
  std::optional<std::int32_t>& set = piece.last_set;
  Tokenizer lines{piece.text, '\n'};
  while (const std::optional<std::string_view> line = next_readings_line(lines)) {
    std::vector<std::string_view>& own = piece.own;
    split_fields(*line, keep_, &own);
    if (set_column_ && gives(*set_column_, own, set > 0)) {
      set = read_int(*field_at(*set_column_, own));
    } else if (set_column_ && !set) {
      piece.before_set.push_back(*line);
      continue;
    }
    const auto line_no = static_cast<std::uint32_t>(piece.starts.size());
    // add_line's test of the columns, written out again: as a call shared
    // with it, every line's test cost the one-pass build 6%.
    bool problem = false;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      std::optional<std::string_view> field = field_at(c, own);
      problem = problem || (field && readings_field_too_long(*field)) ||
                (!field && rules_[c].reported);
      const bool lacks = !(field && gives_field(c, *field, set > 0));
      if (lacks && carries(c) && !piece.lacking[c]) piece.lacking_runs[c].push_back(line_no);
      piece.lacking[c] = lacks ? 1 : 0;
    }
    if (line_no / 64 == piece.problem_bits.size()) piece.problem_bits.push_back(0);
    if (problem) piece.problem_bits[line_no / 64] |= std::uint64_t{1} << (line_no % 64);
    if (set && (piece.set_runs.empty() || piece.set_runs.back().set != *set)) {
      piece.set_runs.push_back({line_no, *set});
    }
    piece.starts.push_back(static_cast<std::uint32_t>(line->data() - piece.text.data()));
  }
  return piece;
}

// Puts an indexed piece behind the lines indexed so far.
void ReadingsIndex::append_piece(const Piece& piece) {
  for (std::string_view line : piece.before_set) {
    add_line(static_cast<std::size_t>(line.data() - readings_.data()), line);
  }
  if (piece.starts.empty()) return;
  const std::uint32_t base = line_count_;
  append_starts(static_cast<std::size_t>(piece.text.data() - readings_.data()), piece.starts);
  problem_bits_.resize((std::size_t{line_count_} + 63) / 64, 0);
  // The piece's words, moved to where its first line falls in a word.
  const std::uint32_t shift = base % 64;
  for (std::size_t w = 0; w < piece.problem_bits.size(); ++w) {
    const std::uint64_t bits = piece.problem_bits[w];
    if (bits == 0) continue;
    add_problem_bits(base / 64 + w, bits << shift);
    if (shift != 0) add_problem_bits(base / 64 + w + 1, bits >> (64 - shift));
  }
  for (const SetRun& run : piece.set_runs) add_to_set(base + run.first_line, run.set);
  if (piece.last_set) {
    current_set_ = piece.last_set;
  } else {
    first_set_line_ = line_count_;
  }
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const std::vector<std::uint32_t>& runs = piece.lacking_runs[c];
    // A run the line before the piece lacks the column in goes on.
    const std::size_t from = lacking_[c] && !runs.empty() && runs.front() == 0 ? 1 : 0;
    for (std::size_t i = from; i < runs.size(); ++i) lacking_runs_[c].push_back(base + runs[i]);
    lacking_[c] = piece.lacking[c];
  }
}

// Cuts the lines after the column line into pieces of about kPieceBytes,
// a few at a time so that what the pieces hold stays small, indexes them
// side by side and puts them together in order.
void ReadingsIndex::build_side_by_side(std::string_view body, const SideBySide& side_by_side) {
  constexpr std::size_t kPiecesAtOnce = 8;
  std::size_t at = 0;
  while (at < body.size()) {
    std::vector<Piece> pieces;
    while (at < body.size() && pieces.size() < kPiecesAtOnce) {
      std::size_t end = body.size();
      if (body.size() - at > kPieceBytes) {
        end = body.find('\n', at + kPieceBytes);
        end = end == std::string_view::npos ? body.size() : end + 1;
      }
      pieces.emplace_back();
      pieces.back().text = body.substr(at, end - at);
      at = end;
    }
    side_by_side(pieces.size(), [&](std::size_t i) {
      if (pieces[i].text.size() <= 0xffffffffu) pieces[i] = index_piece(pieces[i].text);
    });
    for (const Piece& piece : pieces) {
      if (piece.text.size() <= 0xffffffffu) {
        append_piece(piece);
        continue;
      }
      // A line of 4 GiB or more: its place does not fit a piece's offsets.
      add_lines(piece.text);
    }
  }
}

std::size_t ReadingsIndex::start_of(std::uint32_t line, Lookup& at) const {
  // Passes ask in line order, so the block asked last mostly holds the line.
  if (!(blocks_[at.last_block].first_line <= line &&
        (at.last_block + 1 == blocks_.size() || line < blocks_[at.last_block + 1].first_line))) {
    auto block = std::upper_bound(blocks_.begin(), blocks_.end(), line,
                                  [](std::uint32_t l, const Block& b) { return l < b.first_line; });
    at.last_block = static_cast<std::size_t>(std::prev(block) - blocks_.begin());
  }
  return static_cast<std::size_t>(blocks_[at.last_block].base + starts_[line]);
}

std::string_view ReadingsIndex::text_of(std::uint32_t line, Lookup& at) const {
  const std::size_t start = start_of(line, at);
  const std::size_t end = readings_.find('\n', start);
  const std::string_view text =
      readings_.substr(start, end == std::string_view::npos ? end : end - start);
  at.scanned_bytes += text.size();
  return text;
}

std::optional<std::uint32_t> ReadingsIndex::first_line_holding(char byte, std::uint32_t first,
                                                              std::uint32_t end,
                                                              Lookup& lookup) const {
  if (first >= end) return std::nullopt;
  const std::size_t start = start_of(first, lookup);
  const std::size_t stop = end < line_count_ ? start_of(end, lookup) : readings_.size();
  const std::size_t at = readings_.substr(start, stop - start).find(byte);
  if (at == std::string_view::npos) return std::nullopt;
  // The last line that starts at or before the byte.
  std::uint32_t low = first;
  std::uint32_t high = end;
  while (high - low > 1) {
    const std::uint32_t mid = low + (high - low) / 2;
    if (start_of(mid, lookup) <= start + at) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

void ReadingsIndex::split(std::uint32_t line, std::vector<std::string_view>* fields,
                          Lookup& at) const {
  split_fields(text_of(line, at), keep_, fields);
}

bool ReadingsIndex::last_line_stands_alone() const {
  if (empty()) return false;
  std::vector<LineField> fields;
  resolve(last_line(), &fields);
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!carries(c)) continue;
    if (!fields[c].source) return false;
    // Lines before the first set number here may be of a set above 0.
    if (rules_[c].positive_sets_only && !set_of(*fields[c].source)) return false;
  }
  return true;
}

LastLinesIndex::LastLinesIndex(std::string_view readings,
                               const std::vector<ReadingsColumn>& columns,
                               std::optional<std::size_t> set_column, const Enough& enough) {
  Tokenizer lines{readings, '\n'};
  const std::optional<std::string_view> header = next_readings_line(lines);
  const std::size_t body = header ? static_cast<std::size_t>(header->data() + header->size() -
                                                             readings.data())
                                  : readings.size();
  // The last lines, more of them each time, until they are enough or they
  // are all of the text: a column no line gives is looked for in the whole
  // text after a few tries.
  for (std::size_t tail = 256;; tail *= 16) {
    if (tail >= readings.size() - body) break;
    const std::size_t cut = readings.rfind('\n', readings.size() - tail);
    if (cut == std::string_view::npos || cut < body) break;
    text_.assign(readings.substr(0, body));
    text_ += '\n';
    text_.append(readings.substr(cut + 1));
    index_.emplace(text_, columns, set_column);
    if (enough(*index_)) return;
  }
  std::string().swap(text_);
  index_.emplace(readings, columns, set_column);
}

std::optional<std::int32_t> ReadingsIndex::set_of(std::uint32_t line, Lookup& lookup) const {
  if (line < first_set_line_) return std::nullopt;
  return set_or(line, 0, lookup);
}

std::int32_t ReadingsIndex::set_or(std::uint32_t line, std::int32_t none, Lookup& at) const {
  if (line < first_set_line_) return none;
  // Passes ask in line order: the run asked last, or the one after it,
  // mostly holds the line.
  for (std::size_t run = at.last_run; run < at.last_run + 2 && run < set_runs_.size(); ++run) {
    if (set_runs_[run].first_line <= line && line < run_end(static_cast<std::uint32_t>(run))) {
      at.last_run = run;
      return set_runs_[run].set;
    }
  }
  auto run = std::upper_bound(set_runs_.begin(), set_runs_.end(), line,
                              [](std::uint32_t l, const SetRun& r) { return l < r.first_line; });
  // The first run starts at first_set_line_, and earlier lines have returned already, so a run
  // before this position exists.
  at.last_run = static_cast<std::size_t>(std::prev(run) - set_runs_.begin());
  return std::prev(run)->set;
}

bool ReadingsIndex::starts_set_run(std::uint32_t line, Lookup& lookup) const {
  if (line == 0) return true;
  if (line < first_set_line_) return false;
  const std::int32_t set = set_or(line, -1, lookup);
  if (set_runs_[lookup.last_run].first_line != line) return false;
  // Runs next to each other differ in set; the first follows the lines
  // without one.
  return lookup.last_run > 0 || set != -1;
}

std::pair<ReadingsIndex::RunOrder, ReadingsIndex::RunOrder> ReadingsIndex::runs_of_set(
    std::int32_t set) const {
  // The search compares run numbers with a set number in both directions, hence two overloads. An
  // unknown set gives an empty range.
  struct BySet {
    const std::vector<SetRun>& runs;
    bool operator()(std::uint32_t run, std::int32_t s) const { return runs[run].set < s; }
    bool operator()(std::int32_t s, std::uint32_t run) const { return s < runs[run].set; }
  };
  return std::equal_range(run_order_.begin(), run_order_.end(), set, BySet{set_runs_});
}

std::uint32_t ReadingsIndex::run_end(std::uint32_t run) const {
  return run + 1 < set_runs_.size() ? set_runs_[run + 1].first_line : line_count_;
}

std::optional<std::uint32_t> ReadingsIndex::carried_source(std::size_t c,
                                                          std::uint32_t line) const {
  // The line lacks the column, so the last run start up to it begins its
  // run; the line before that run gave the value.
  const std::vector<std::uint32_t>& runs = lacking_runs_[c];
  auto run = std::upper_bound(runs.begin(), runs.end(), line);
  assert(run != runs.begin());
  const std::uint32_t first_lacking = *std::prev(run);
  if (first_lacking == 0) return std::nullopt;
  return first_lacking - 1;
}

std::string_view ReadingsIndex::carried_text(std::size_t c, std::uint32_t source,
                                            Lookup& at) const {
  if (at.last_carried.size() != columns_.size()) at.last_carried.resize(columns_.size());
  // Keyed by line, so lookups in any order stay right.
  Lookup::CarriedField& last = at.last_carried[c];
  if (last.source != source) {
    // Several columns often carry from the same line, so its split is shared. It goes into a
    // vector of its own because resolve is still reading the fields in at.own.
    if (at.source_split != source) {
      split(source, &at.source, at);
      at.source_split = source;
    }
    last = {source, *field_at(c, at.source)};
  }
  return last.text;
}

void ReadingsIndex::report_range(platform::Console& console, std::string_view converter,
                                 Lookup& lookup, ReportRange range) const {
  if (range.first >= range.end) return;
  // A line shorter than the field buffer has no field too long for it, so
  // its messages depend only on how many fields it has: they are built
  // once for each count.
  std::vector<std::optional<std::string>> by_count(keep_ + 1);
  std::vector<std::string_view> fields;
  // Each set's pass reports: only the words that hold a problem are read.
  for (std::size_t unit = range.first; unit < range.end; ++unit) {
    const std::uint32_t word = problem_words_[unit];
    for (std::uint64_t bits = problem_bits_[word]; bits != 0; bits &= bits - 1) {
      const auto line = word * 64 + static_cast<std::uint32_t>(std::countr_zero(bits));
      const std::string_view text = text_of(line, lookup);
      split_fields(text, keep_, &fields);
      if (text.size() >= kFieldBufferSize) {
        report_fields(console, converter, fields);
        continue;
      }
      std::optional<std::string>& messages = by_count[fields.size()];
      if (!messages) {
        platform::RecordingConsole recorded;
        report_fields(recorded, converter, fields);
        messages = recorded.text();
      }
      console.write(*messages);
    }
  }
}

void ReadingsIndex::report_fields(platform::Console& console, std::string_view converter,
                                  std::span<const std::string_view> fields) const {
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    // The lookup itself reports a field too long for its buffer.
    if (!readings_field(console, fields, rules_[c].position) && rules_[c].reported) {
      // The texts are views without a terminator, so each is passed as a length and a pointer;
      // `what` is set whenever the column is reported.
      console.printf(messages::kReadingsRecordError,
                     static_cast<int>(converter.size()), converter.data(), columns_[c].code,
                     static_cast<int>(columns_[c].what->size()), columns_[c].what->data());
    }
  }
}

void ReadingsIndex::resolve(std::uint32_t line, std::vector<LineField>* fields,
                            Lookup& at) const {
  std::vector<std::string_view>& own = at.own;
  split(line, &own, at);
  fields->assign(columns_.size(), LineField{});
  // Lines before the first set count as set 0, not positive, just as in add_line; a different rule
  // here could ask carried_source about a line that lacks nothing.
  const bool positive_set = set_or(line, 0, at) > 0;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    LineField& field = (*fields)[c];
    std::optional<std::string_view> text = field_at(c, own);
    if (text && gives_field(c, *text, positive_set)) {
      field = {line, *text};
    } else if (carries(c)) {
      // Without a source the text stays empty, and the caller must supply the value from before
      // the pass.
      field.source = carried_source(c, line);
      if (field.source) field.text = carried_text(c, *field.source, at);
    }
  }
}

void ReadingsIndex::own_fields(std::uint32_t line,
                               std::vector<std::optional<std::string_view>>* fields,
                               Lookup& at) const {
  std::vector<std::string_view>& own = at.own;
  split(line, &own, at);
  fields->assign(columns_.size(), std::nullopt);
  const bool positive_set = set_or(line, 0, at) > 0;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    // A field that is present but does not count, such as one too long, is left as none here too.
    if (gives(c, own, positive_set)) (*fields)[c] = field_at(c, own);
  }
}

}  // namespace g2x
