// The readings engine: a batch's readings text split once into lines and
// fields, for every set's pass of every family to replay.
#ifndef GAUGE2XML_READER_READINGS_INDEX_H_
#define GAUGE2XML_READER_READINGS_INDEX_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "reader/side_by_side.h"

namespace g2x {

/// Where a line whose field is missing takes the value from.
enum class Carry {
  kOwnLineOnly,           // nowhere: the line has no value
  kEarlierLines,          // the last line that gave one
  kEarlierPositiveSets,   // the last line of a set above 0 that gave one
};

/// A readings column a family reads.
struct ReadingsColumn {
  std::string name;  // found by the prefix rule in the column line
  std::optional<std::string_view> what;  // the missing-field message's name; none: not reported
  int code = 0;      // the missing-field message's code
  Carry carry = Carry::kEarlierLines;
};

/// One field as a line sees it.
struct LineField {
  std::optional<std::uint32_t> source;  // the line that gave it; none: from before the pass
  std::string_view text;                // valid where there is a source
};

/// Lines (each "\n"-separated piece that is not empty or a lone "\r") after
/// the column line, numbered from 0. Only what the text does not give again
/// is kept, in a few bytes a line: where each line begins, the runs of
/// lines of one set, the lines that print a message (a bit each) and, per
/// carried column, where each run of lines lacking it begins (the line
/// before gave the value they carry). Messages are worked out again from
/// the lines, so a pass prints them without the index holding their text.
/// Keeps a view of the readings text, which must outlive the index.
/// Read-only once built. A lookup reuses scratch space: the index's own
/// serves one thread at a time; another thread looks up through a Lookup
/// of its own.
class ReadingsIndex {
 public:
  /// What lookups reuse from line to line. One thread's; used with one
  /// index only.
  class Lookup {
   private:
    friend class ReadingsIndex;
    // Fields of the line being split, and of the line split last for a
    // field carried from it.
    std::vector<std::string_view> own;
    std::vector<std::string_view> source;
    std::optional<std::uint32_t> source_split;  // the line `source` holds
    // Per column, the field carried last and its line: a run of lines
    // lacking a column carries from one line, which a long line makes
    // costly to split for each of them.
    struct CarriedField {
      std::optional<std::uint32_t> source;
      std::string_view text;
    };
    std::vector<CarriedField> last_carried;
    std::uint64_t scanned_bytes = 0;
    std::size_t last_run = 0;    // the run set_or found last
    std::size_t last_block = 0;  // the block text_of found last
  };

  using SideBySide = g2x::SideBySide;

  /// `set_column`: the column (a position in `columns`) whose number groups
  /// the lines into sets, if any. With `side_by_side`, a large text is
  /// split in pieces through it, each on a thread of its own, and the
  /// pieces put together in order: the same index as one pass.
  ReadingsIndex(std::string_view readings, std::vector<ReadingsColumn> columns,
                std::optional<std::size_t> set_column, const SideBySide& side_by_side = {});
  ReadingsIndex(const ReadingsIndex&) = delete;
  ReadingsIndex& operator=(const ReadingsIndex&) = delete;
  ReadingsIndex(ReadingsIndex&&) = default;
  ReadingsIndex& operator=(ReadingsIndex&&) = default;

  bool empty() const { return line_count_ == 0; }
  std::uint32_t last_line() const { return line_count_ - 1; }

  /// Prints what a pass over every line prints: for each line, column by
  /// column, a field too long for its buffer and a reported missing field.
  void report(platform::Console& console, std::string_view converter) const {
    report(console, converter, lookup_);
  }
  /// report, through the calling thread's own `lookup`.
  void report(platform::Console& console, std::string_view converter, Lookup& lookup) const {
    report_range(console, converter, lookup, {0, report_units()});
  }

  /// The report cut into ranges that may be printed apart: units 0 up to
  /// report_units() in order, each a few lines that print a message.
  struct ReportRange {
    std::size_t first;
    std::size_t end;
  };
  std::size_t report_units() const { return problem_words_.size(); }
  /// What report prints of the lines of `range`; the ranges in order print
  /// all of it. Any number of threads at once, each with its own `lookup`.
  void report_range(platform::Console& console, std::string_view converter, Lookup& lookup,
                    ReportRange range) const;

  /// The set number of a line: that of the last line up to it that gave one.
  std::optional<std::int32_t> set_of(std::uint32_t line) const { return set_of(line, lookup_); }
  std::optional<std::int32_t> set_of(std::uint32_t line, Lookup& lookup) const;
  /// set_of, with `none` for a line before the first set number.
  std::int32_t set_or(std::uint32_t line, std::int32_t none) const {
    return set_or(line, none, lookup_);
  }

  /// Whether `line` begins a run of lines of one set: the first line, or
  /// one whose set_or(line, -1) differs from the line before.
  bool starts_set_run(std::uint32_t line) const { return starts_set_run(line, lookup_); }
  bool starts_set_run(std::uint32_t line, Lookup& lookup) const;

  /// The lines of set `set` in order. Lines before the first set number
  /// belong to the set carried in from before the pass, `carried_set`.
  template <typename Visit>
  void for_each_line_of_set(std::int32_t set, std::optional<std::int32_t> carried_set,
                            Visit visit) const {
    for_each_run_of_set(set, carried_set, [&](std::uint32_t first, std::uint32_t end) {
      for (std::uint32_t line = first; line < end; ++line) visit(line);
    });
  }

  /// Every column's field at `line`, carried where the line lacks it.
  /// *fields is reused from call to call. Not for two threads at once.
  void resolve(std::uint32_t line, std::vector<LineField>* fields) const {
    resolve(line, fields, lookup_);
  }
  /// resolve, through the calling thread's own `lookup`: any number of
  /// threads at once, while nothing else changes the index.
  void resolve(std::uint32_t line, std::vector<LineField>* fields, Lookup& lookup) const;

  /// The runs of consecutive lines of set `set`, in the order
  /// for_each_line_of_set visits them: visit(first, end) for each.
  template <typename Visit>
  void for_each_run_of_set(std::int32_t set, std::optional<std::int32_t> carried_set,
                           Visit visit) const {
    if (carried_set == set && first_set_line_ > 0) visit(std::uint32_t{0}, first_set_line_);
    auto [first, last] = runs_of_set(set);
    for (; first != last; ++first) visit(set_runs_[*first].first_line, run_end(*first));
  }

  /// The first line from `first` up to `end` whose text may hold `byte`
  /// (it holds it, or the empty lines after it do); none after the last.
  std::optional<std::uint32_t> first_line_holding(char byte, std::uint32_t first,
                                                  std::uint32_t end) const {
    return first_line_holding(byte, first, end, lookup_);
  }
  std::optional<std::uint32_t> first_line_holding(char byte, std::uint32_t first,
                                                  std::uint32_t end, Lookup& lookup) const;

  /// The line's own fields only: nothing carried.
  void own_fields(std::uint32_t line, std::vector<std::optional<std::string_view>>* fields) const {
    own_fields(line, fields, lookup_);
  }
  /// own_fields, through the calling thread's own `lookup`.
  void own_fields(std::uint32_t line, std::vector<std::optional<std::string_view>>* fields,
                  Lookup& lookup) const;

  /// Whether the last line takes everything it carries from lines of this
  /// index, from lines whose set it knows where only some sets give a
  /// column: then it resolves as it would in an index of a longer text
  /// that ends with this one's lines. The last line's set is known only
  /// where the set column carries, as the families' set columns do.
  bool last_line_stands_alone() const;

  /// Bytes of line text the lookups have read so far: lets tests see that
  /// they stay linear in the text.
  std::uint64_t scanned_bytes() const { return lookup_.scanned_bytes; }

 private:
  // Lines from `first_line` up to the next run's first line share a set.
  struct SetRun {
    std::uint32_t first_line;
    std::int32_t set;
  };
  // Line starts are kept as 32-bit offsets from the base of their block; a
  // block starts every 2^16 lines and wherever an offset would pass 4 GiB.
  struct Block {
    std::uint32_t first_line;
    std::uint64_t base;
  };
  using RunOrder = std::vector<std::uint32_t>::const_iterator;

  std::int32_t set_or(std::uint32_t line, std::int32_t none, Lookup& at) const;
  std::size_t start_of(std::uint32_t line, Lookup& at) const;
  std::string_view text_of(std::uint32_t line, Lookup& at) const;
  void split(std::uint32_t line, std::vector<std::string_view>* fields, Lookup& at) const;
  // Whether column `c`'s field gives the line its value.
  // `positive_set`: whether the line belongs to a set numbered above 0.
  bool gives(std::size_t c, std::span<const std::string_view> fields, bool positive_set) const;
  bool gives_field(std::size_t c, std::string_view field, bool positive_set) const;
  bool carries(std::size_t c) const;
  std::optional<std::string_view> field_at(std::size_t c,
                                           std::span<const std::string_view> fields) const;
  // The line a line lacking column `c` carries it from; none when no line
  // before it gave the column.
  std::optional<std::uint32_t> carried_source(std::size_t c, std::uint32_t line) const;
  // Column `c`'s field at `source`, a line that gives it.
  std::string_view carried_text(std::size_t c, std::uint32_t source, Lookup& at) const;
  std::pair<RunOrder, RunOrder> runs_of_set(std::int32_t set) const;
  std::uint32_t run_end(std::uint32_t run) const;
  // Prints a line's messages, column by column.
  void report_fields(platform::Console& console, std::string_view converter,
                     std::span<const std::string_view> fields) const;
  struct Piece;
  void add_problem_bits(std::size_t word, std::uint64_t bits);
  void add_lines(std::string_view text);
  void add_line(std::size_t offset, std::string_view text);
  void build_side_by_side(std::string_view body, const SideBySide& side_by_side);
  Piece index_piece(std::string_view text) const;
  void append_piece(const Piece& piece);
  void add_line_start(std::size_t offset);
  void append_starts(std::size_t from, std::span<const std::uint32_t> starts);
  void add_to_set(std::uint32_t line, std::int32_t set);

  std::string_view readings_;
  std::vector<ReadingsColumn> columns_;
  // What the lookups need of each column, in the order of `columns_`.
  struct ColumnRule {
    int position;             // its field's position; -1 when absent
    bool reported;            // a line without the field prints a message
    bool carries;             // a line lacking it takes an earlier line's
    bool positive_sets_only;  // only lines of sets above 0 give it
  };
  std::vector<ColumnRule> rules_;
  std::size_t keep_ = 0;        // fields a split keeps
  std::optional<std::size_t> set_column_;

  std::uint32_t line_count_ = 0;
  std::vector<std::uint32_t> starts_;  // each line's start, from its block's base
  std::vector<Block> blocks_;
  std::vector<std::uint64_t> problem_bits_;   // lines that print a message
  std::vector<std::uint32_t> problem_words_;  // the words of it that are not 0
  std::uint32_t first_set_line_ = 0;
  std::vector<SetRun> set_runs_;         // in line order, from first_set_line_
  std::vector<std::uint32_t> run_order_;  // set_runs_ by set, then line
  // Per column: the first line of each run of lines that lack it.
  std::vector<std::vector<std::uint32_t>> lacking_runs_;

  // Build state: the current set, and whether the last line lacked each column.
  std::optional<std::int32_t> current_set_;
  std::vector<std::uint8_t> lacking_;
  // The lookups of the thread the index serves.
  mutable Lookup lookup_;
};

/// An index of a readings text's column line and as few of its last lines
/// as are enough (by default: as resolve the last line as an index of the
/// whole text does): for what a batch leaves to the next, without
/// splitting all of it. Non-movable: the index views the text it holds.
class LastLinesIndex {
 public:
  /// Whether an index of the column line and some last lines is enough.
  using Enough = std::function<bool(const ReadingsIndex& last_lines)>;

  LastLinesIndex(std::string_view readings, const std::vector<ReadingsColumn>& columns,
                 std::optional<std::size_t> set_column)
      : LastLinesIndex(readings, columns, set_column, [](const ReadingsIndex& last_lines) {
          return last_lines.last_line_stands_alone();
        }) {}
  /// As few last lines as `enough` says are enough; all of them where none
  /// are.
  LastLinesIndex(std::string_view readings, const std::vector<ReadingsColumn>& columns,
                 std::optional<std::size_t> set_column, const Enough& enough);
  LastLinesIndex(const LastLinesIndex&) = delete;
  LastLinesIndex& operator=(const LastLinesIndex&) = delete;

  const ReadingsIndex& index() const { return *index_; }

 private:
  std::string text_;  // the column line and the last lines, where not all
  std::optional<ReadingsIndex> index_;
};

/// The zero-based reading index of an index field: its number minus 1,
/// wrapping as 32-bit two's complement.
std::int32_t reading_index_from_field(std::string_view field);

}  // namespace g2x

#endif  // GAUGE2XML_READER_READINGS_INDEX_H_
