#include "writers/thickness.h"

#include <vector>

#include "reader/header.h"
#include "reader/tables.h"
#include "text/numbers.h"
#include "writers/pieces_in_order.h"
#include "writers/set_elements.h"
#include "writers/work_pool.h"

namespace g2x {

BatchKind classify_batch(const BatchTexts& texts, bool pa2_known) {
  if (flat_batch(texts.statistics)) return BatchKind::kFlat;
  if (pa2_known && parse_header_data(texts.header, "batch_defn").find("PA2_data") !=
                       std::string::npos) {
    return BatchKind::kPa2;
  }
  return BatchKind::kSets;
}

std::string format_set_suffix(std::int32_t set_number) {
  std::string suffix = "s";
  suffix += std::to_string(set_number);
  return suffix;
}

SetNames make_set_names(std::string_view folder_name, bool flat, std::int32_t set_number) {
  SetNames names;
  names.batch_name = make_batch_name(folder_name);
  if (!flat && set_number != 0) {
    names.root_name = names.batch_name;
    names.batch_name += format_set_suffix(set_number);
  }
  return names;
}

void write_root_batch(Markup& doc, bool flat, std::int32_t set_number,
                      const SetNames& names) {
  if (flat) return;
  if (set_number == 0) {
    doc.text("<root_batch>root:");
    doc.value(names.batch_name);
    doc.text("</root_batch>\n");
  } else {
    doc.element("root_batch", names.root_name);
  }
}

void write_reading(Markup& doc, std::int32_t index, std::string_view attributes,
                   std::string_view date, float value) {
  doc.text("<reading index=\"");
  doc.number(index);
  doc.text("\"");
  doc.text(attributes);
  doc.line(">");
  doc.element("date_time", date);
  doc.text("<value>");
  doc.fixed(value);
  doc.line("</value>");
  doc.line("</reading>");
}

namespace {

// The columns of a thickness readings index, in message order.
enum Column : std::size_t { kSet, kIndex, kTime, kThickness, kStatus };

// Index fields are untrusted: the arithmetic on them wraps as 32-bit two's
// complement instead of overflowing.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) +
                                   static_cast<std::uint32_t>(b));
}

// The reading values at one line, given those carried into the pass.
struct Reading {
  std::int32_t index;
  std::optional<std::uint32_t> index_source;  // none: carried into the pass
  float value;
  std::string date;
};

class ReadingResolver {
 public:
  ReadingResolver(const ThicknessPass& pass, std::string_view units, Timestamps& timestamps,
                  std::int32_t carried_index, const ReadingState& carried)
      : pass_(pass), units_(units), timestamps_(timestamps),
        carried_index_(carried_index), carried_(carried) {}

  void resolve(const std::vector<LineField>& fields, Reading* r) {
    resolve_index_and_value(fields, r);
    resolve_date(fields, r);
  }

  void resolve_date(const std::vector<LineField>& fields, Reading* r) {
    r->date.clear();
    if (fields[kTime].source) {
      timestamps_.append_timestamp(&r->date, fields[kTime].text);
    } else {
      r->date = carried_.date;
    }
  }

  // resolve, but for the date.
  void resolve_index_and_value(const std::vector<LineField>& fields, Reading* r) const {
    const LineField& index = fields[kIndex];
    r->index_source = index.source;
    r->index = index.source ? reading_index_from_field(index.text) : carried_index_;
    const LineField& value = fields[kThickness];
    r->value = value.source
                   ? thickness_to_mils(read_float(value.text), units_, pass_.with_inch)
                   : carried_.value;
  }

 private:
  const ThicknessPass& pass_;
  std::string_view units_;
  Timestamps& timestamps_;
  std::int32_t carried_index_;
  const ReadingState& carried_;
};

bool marked_excluded(const std::vector<LineField>& fields, std::uint32_t line) {
  const LineField& status = fields[kStatus];
  return status.source == line &&
         status.text.find('X') != std::string_view::npos;
}

}  // namespace

ThicknessPass thickness_pass(const Family& family, bool with_inch, IndexStart index_start,
                             SetZero set_zero, std::string_view reading_attributes) {
  const ReadingsCodes& codes = family.readings;
  return {family.codes.name, codes.set_no, codes.index,  codes.timestamp,
          codes.values[0],   with_inch,    index_start,  set_zero,
          reading_attributes};
}

namespace {

std::vector<ReadingsColumn> thickness_columns(const ThicknessPass& pass,
                                              const BatchTexts& texts) {
  const Carry index_carry = pass.set_zero == SetZero::kInWritingOrder
                                ? Carry::kEarlierPositiveSets
                                : Carry::kEarlierLines;
  return {
      {"set_no", "set_no", pass.set_no_code},
      {"index", "index", pass.index_code, index_carry},
      {"timestamp", "timestamp", pass.timestamp_code},
      {parse_header_data(texts.header, "label"), "thickness", pass.thickness_code},
      {"status", std::nullopt, 0, Carry::kOwnLineOnly},
  };
}

}  // namespace

ReadingsIndex index_thickness_readings(const ThicknessPass& pass, const BatchTexts& texts,
                                       const PieceWork* pieces) {
  return ReadingsIndex(texts.readings, thickness_columns(pass, texts), kSet,
                       index_side_by_side(pieces));
}

namespace {

// The lines of a set not numbered in writing order, resolved and written
// one by one: each line's index shifted down by the lines left out before
// it in its run of the set. `excluded` is the count in force at the first
// line, after the reset a run's first line makes; no later line may begin
// a run. Returns the count after the last line.
std::int32_t write_lines(Markup& doc, const ThicknessPass& pass, const ReadingsIndex& index,
                         LineRange lines, std::int32_t excluded, ReadingResolver& resolver,
                         ReadingsIndex::Lookup& lookup) {
  std::vector<LineField> fields;
  Reading r;
  for (std::uint32_t line = lines.first; line < lines.end; ++line) {
    index.resolve(line, &fields, lookup);
    if (marked_excluded(fields, line)) {
      ++excluded;
      continue;
    }
    resolver.resolve(fields, &r);
    write_reading(doc, wrapping_add(r.index, -excluded), pass.reading_attributes, r.date,
                  r.value);
  }
  return excluded;
}

// Where the numbering of set 0 in writing order stands after some lines.
struct WritingOrder {
  bool counting = false;  // a reading was written
  std::optional<std::uint32_t> counted_source;  // the index source counted on
  std::int32_t counter = 0;                     // the next reading's index
};

// A reading of set 0 that takes a place in writing order: not left out,
// and not an empty slot (a zero value). Its index and value are resolved
// into *r where it returns true; its date is not.
bool takes_place(const ReadingsIndex& index, std::uint32_t line,
                 const ReadingResolver& resolver, ReadingsIndex::Lookup& lookup,
                 std::vector<LineField>& fields, Reading* r) {
  index.resolve(line, &fields, lookup);
  if (marked_excluded(fields, line)) return false;
  resolver.resolve_index_and_value(fields, r);
  return r->value != 0.0f;
}

// Numbers the reading `r` after *order: a reading whose index comes from
// another source than the one counted on starts counting from its index.
std::int32_t number_in_writing_order(const Reading& r, WritingOrder* order) {
  if (!order->counting || r.index_source != order->counted_source) {
    order->counting = true;
    order->counted_source = r.index_source;
    order->counter = r.index;
  }
  const std::int32_t number = order->counter;
  order->counter = wrapping_add(order->counter, 1);
  return number;
}

// Lines of set 0 in writing order, from the index its first reading
// carries: no gaps for lines left out to close, and zero values are empty
// slots. Numbering goes on from *order.
void write_in_writing_order(Markup& doc, const ThicknessPass& pass, const ReadingsIndex& index,
                            LineRange lines, ReadingResolver& resolver,
                            ReadingsIndex::Lookup& lookup, WritingOrder* order) {
  std::vector<LineField> fields;
  Reading r;
  for (std::uint32_t line = lines.first; line < lines.end; ++line) {
    if (!takes_place(index, line, resolver, lookup, fields, &r)) continue;
    resolver.resolve_date(fields, &r);
    write_reading(doc, number_in_writing_order(r, order), pass.reading_attributes, r.date,
                  r.value);
  }
}

// What a range of set 0's lines does to the numbering in writing order,
// whatever it comes after: the numbering its first source's readings go
// on with, and where it leaves the numbering once another source began.
struct OrderSummary {
  std::uint32_t places = 0;                   // readings that take a place
  std::optional<std::uint32_t> first_source;  // of the first of them
  std::int32_t first_index = 0;               // its index
  std::uint32_t leading = 0;                  // those of the first source, up front
  std::optional<WritingOrder> after;          // where a later source leaves it

  // Where the numbering stands after the range, given `before`.
  WritingOrder follow(const WritingOrder& before) const {
    if (places == 0) return before;
    if (after) return *after;
    const bool goes_on = before.counting && before.counted_source == first_source;
    const std::int32_t start = goes_on ? before.counter : first_index;
    return {true, first_source, wrapping_add(start, static_cast<std::int32_t>(leading))};
  }
};

// Summarises `lines` without writing them: only what numbering needs.
OrderSummary summarise_writing_order(const ThicknessPass& pass, const ReadingsIndex& index,
                                     LineRange lines, std::string_view units,
                                     const ReadingState& carried, std::int32_t carried_index) {
  Timestamps timestamps;
  ReadingsIndex::Lookup lookup;
  ReadingResolver resolver(pass, units, timestamps, carried_index, carried);
  std::vector<LineField> fields;
  Reading r;
  OrderSummary summary;
  for (std::uint32_t line = lines.first; line < lines.end; ++line) {
    if (!takes_place(index, line, resolver, lookup, fields, &r)) continue;
    if (summary.places++ == 0) {
      summary.first_source = r.index_source;
      summary.first_index = r.index;
    }
    if (!summary.after && r.index_source == summary.first_source) {
      ++summary.leading;
      continue;
    }
    if (!summary.after) summary.after = WritingOrder{};
    number_in_writing_order(r, &*summary.after);
  }
  return summary;
}

// Set 0 in writing order, in pieces where it is large: where each piece
// starts the numbering is worked out first from the lines before it.
void write_set_in_writing_order(const SetJob& job, const ThicknessPass& pass,
                                const ReadingsIndex& index, ReadingResolver& resolver,
                                std::string_view units, const ReadingState& carried,
                                std::int32_t carried_index) {
  const std::vector<LineRange> ranges = pieces_of_set(job.pieces, index, job.set_number, -1);
  if (ranges.empty()) {
    WritingOrder order;
    ReadingsIndex::Lookup lookup;
    index.for_each_run_of_set(job.set_number, -1, [&](std::uint32_t first, std::uint32_t end) {
      write_in_writing_order(job.doc, pass, index, {first, end}, resolver, lookup, &order);
    });
    return;
  }
  WorkPool& pool = *job.pieces->pool;
  std::vector<OrderSummary> summaries(ranges.size());
  for_each_piece(pool, ranges.size(), [&](std::size_t i) {
    summaries[i] = summarise_writing_order(pass, index, ranges[i], units, carried, carried_index);
  });
  std::vector<WritingOrder> before(ranges.size());
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    before[i] = summaries[i - 1].follow(before[i - 1]);
  }
  render_pieces_in_order(job.doc, *job.pieces, ranges.size(), [&](std::size_t i, Markup& out) {
    Timestamps timestamps;
    ReadingsIndex::Lookup lookup;
    ReadingResolver piece_resolver(pass, units, timestamps, carried_index, carried);
    WritingOrder order = before[i];
    write_in_writing_order(out, pass, index, ranges[i], piece_resolver, lookup, &order);
  });
}

// The lines left out of a range, given the count in force at its first
// line: what the count is after its last line. Only lines that hold an "X"
// are resolved.
std::int32_t count_excluded(const ReadingsIndex& index, LineRange lines,
                            std::int32_t excluded, ReadingsIndex::Lookup& lookup) {
  std::vector<LineField> fields;
  for (std::optional<std::uint32_t> line =
           index.first_line_holding('X', lines.first, lines.end, lookup);
       line; line = index.first_line_holding('X', *line + 1, lines.end, lookup)) {
    index.resolve(*line, &fields, lookup);
    if (marked_excluded(fields, *line)) ++excluded;
  }
  return excluded;
}

// A set not numbered in writing order, in pieces on the pool's workers;
// false where it is too small to split.
bool write_in_pieces(const SetJob& job, const ThicknessPass& pass, const ReadingsIndex& index,
                     std::string_view units, const ReadingState& carried,
                     std::int32_t carried_index, ReadingsIndex::Lookup& lookup) {
  const std::vector<LineRange> ranges = pieces_of_set(job.pieces, index, job.set_number, -1);
  if (ranges.empty()) return false;
  // The count in force at each range's first line, after its reset.
  std::vector<std::int32_t> excluded(ranges.size());
  std::int32_t count = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    excluded[i] = index.starts_set_run(ranges[i].first, lookup) ? 0 : count;
    count = count_excluded(index, ranges[i], excluded[i], lookup);
  }
  render_pieces_in_order(job.doc, *job.pieces, ranges.size(),
                         [&](std::size_t i, Markup& out) {
                           Timestamps timestamps;
                           ReadingsIndex::Lookup lookup;
                           ReadingResolver resolver(pass, units, timestamps, carried_index,
                                                    carried);
                           write_lines(out, pass, index, ranges[i], excluded[i], resolver,
                                       lookup);
                         });
  return true;
}

}  // namespace

namespace {

// Leaves in *state what a pass over every line of `index` leaves, from
// *state: the values of its last line, carried where it lacks them.
void leave_last_line(const ThicknessPass& pass, const ReadingsIndex& index,
                     std::string_view units, Timestamps& timestamps,
                     ReadingsIndex::Lookup& lookup, ReadingState* state) {
  if (index.empty()) {
    if (pass.index_start == IndexStart::kZero) state->index = 0;
    return;
  }
  const std::int32_t carried_index = pass.index_start == IndexStart::kZero ? 0 : state->index;
  ReadingResolver resolver(pass, units, timestamps, carried_index, *state);
  std::vector<LineField> fields;
  Reading r;
  index.resolve(index.last_line(), &fields, lookup);
  resolver.resolve(fields, &r);
  state->index = r.index;
  state->value = r.value;
  if (fields[kTime].source) state->date = r.date;
}

}  // namespace

void write_thickness_readings(const SetJob& job, const ThicknessPass& pass,
                              const ReadingsIndex& index, std::string_view units,
                              Timestamps& timestamps, ReadingsIndex::Lookup& lookup,
                              ReadingState* state) {
  report_in_ranges(job.console, job.pieces, index, pass.converter, lookup);
  if (!index.empty()) {
    const std::int32_t carried_index =
        pass.index_start == IndexStart::kZero ? 0 : state->index;
    ReadingResolver resolver(pass, units, timestamps, carried_index, *state);
    const bool in_writing_order =
        pass.set_zero == SetZero::kInWritingOrder && job.set_number == 0;
    if (in_writing_order) {
      write_set_in_writing_order(job, pass, index, resolver, units, *state, carried_index);
    } else if (!write_in_pieces(job, pass, index, units, *state, carried_index, lookup)) {
      // Lines before the first set number count as set -1.
      std::int32_t excluded = 0;
      index.for_each_run_of_set(job.set_number, -1,
                                [&](std::uint32_t first, std::uint32_t end) {
                                  if (index.starts_set_run(first, lookup)) excluded = 0;
                                  excluded = write_lines(job.doc, pass, index, {first, end},
                                                         excluded, resolver, lookup);
                                });
    }
  }
  leave_last_line(pass, index, units, timestamps, lookup, state);
}

void ThicknessReadings::write(const SetJob& job, std::string_view units) {
  if (!index_) {
    index_ = std::make_shared<const ReadingsIndex>(
        index_thickness_readings(pass_, job.batch.texts, job.pieces));
  }
  job.doc.text("<readings>\n");
  // Scratch space of this set's own, on this thread's stack.
  Timestamps timestamps;
  ReadingsIndex::Lookup lookup;
  write_thickness_readings(job, pass_, *index_, units, timestamps, lookup, &state_);
  job.doc.text("</readings>\n");
}

void ThicknessReadings::pass_over(const BatchTexts& texts, std::string_view units) {
  std::vector<ReadingsColumn> columns = thickness_columns(pass_, texts);
  // A pass numbered afresh takes no index from before it, so the index the
  // last line carries is of no later batch's concern: it is not looked for.
  if (pass_.index_start == IndexStart::kZero) columns[kIndex].carry = Carry::kOwnLineOnly;
  const LastLinesIndex last(texts.readings, columns, kSet);
  Timestamps timestamps;
  ReadingsIndex::Lookup lookup;
  leave_last_line(pass_, last.index(), units, timestamps, lookup, &state_);
}

}  // namespace g2x
