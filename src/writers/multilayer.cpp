// Multi-layer thickness: one batch element per set, and under each set
// every readings line of the batch, one reading per coating, in mils.
#include "writers/family_writers.h"

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "reader/conversions.h"
#include "reader/header.h"
#include "reader/readings_index.h"
#include "reader/tables.h"
#include "text/numbers.h"
#include "writers/pieces_in_order.h"
#include "writers/set_elements.h"
#include "writers/thickness.h"

namespace g2x {
namespace {


// The readings columns before the value columns, in message order.
enum Column : std::size_t { kSet, kIndex, kTime, kFirstValue };

// Only the two full probe codes name a probe model; a bare prefix names none.
std::string_view layer_probe_model(std::string_view probe_type) {
  if (probe_type == "381-B") return "B";
  if (probe_type == "381-C") return "C";
  return "";
}

// The value columns are the first `value_count` parts of the label, each
// kept whole, blanks included. A label with fewer parts gives fewer values:
// a made-up empty name would select the first column, whatever it holds.
std::vector<ReadingsColumn> layer_columns(const ReadingsCodes& codes, std::string_view label,
                                          std::int32_t value_count) {
  std::vector<ReadingsColumn> columns = {
      {"set_no", "set_no", codes.set_no, Carry::kOwnLineOnly},
      {"index", "index", codes.index, Carry::kOwnLineOnly},
      {"timestamp", "timestamp", codes.timestamp, Carry::kOwnLineOnly},
  };
  Tokenizer parts{label, ','};
  while (static_cast<std::int64_t>(columns.size() - kFirstValue) < value_count) {
    const std::optional<std::string_view> part = parts.next();
    if (!part) break;
    columns.push_back({std::string(*part), "thickness", codes.values[0], Carry::kOwnLineOnly});
  }
  return columns;
}

bool same_value(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// What a pass over the readings lines carries from line to line.
struct LayerState {
  std::int32_t index = 0;
  std::string date;
  float value = 0.0f;
  // Whether the pass's lines gave them so far; until then they are what
  // the pass started from.
  bool gave_index = false;
  bool gave_date = false;
  bool gave_value = false;
  // Whether a reading was written before the pass's lines gave them.
  bool took_date = false;
  bool took_value = false;

  // Takes on what a later stretch of lines, started from this state, left.
  void follow(const LayerState& later) {
    if (later.gave_index) index = later.index;
    if (later.gave_date) date = later.date;
    if (later.gave_value) value = later.value;
    gave_index = gave_index || later.gave_index;
    gave_date = gave_date || later.gave_date;
    gave_value = gave_value || later.gave_value;
    took_date = took_date || later.took_date;
    took_value = took_value || later.took_value;
  }
};

// One thread's scratch space for rendering lines.
struct LineScratch {
  std::vector<std::optional<std::string_view>> fields;
  std::vector<std::string> attributes;
  ReadingsIndex::Lookup lookup;
  Timestamps timestamps;
};

// Renders lines `lines` from *state, one reading per value column.
void render_lines(Markup& target, const ReadingsIndex& index, LineRange lines,
                  std::string_view units, LayerState* state, LineScratch& scratch) {
  std::vector<std::optional<std::string_view>>& fields = scratch.fields;
  for (std::uint32_t line = lines.first; line < lines.end; ++line) {
    index.own_fields(line, &fields, scratch.lookup);
    while (scratch.attributes.size() + kFirstValue < fields.size()) {
      scratch.attributes.push_back(" coating=\"" + std::to_string(scratch.attributes.size()) +
                                   "\"");
    }
    if (fields[kIndex]) {
      state->index = reading_index_from_field(*fields[kIndex]);
      state->gave_index = true;
    }
    if (fields[kTime]) {
      state->date.clear();
      scratch.timestamps.append_timestamp(&state->date, *fields[kTime]);
      state->gave_date = true;
    }
    for (std::size_t column = kFirstValue; column < fields.size(); ++column) {
      if (fields[column]) {
        state->value = thickness_to_mils(read_float(*fields[column]), units, true);
        state->gave_value = true;
      }
      if (!state->gave_date) state->took_date = true;
      if (!state->gave_value) state->took_value = true;
      write_reading(target, state->index, scratch.attributes[column - kFirstValue], state->date,
                    state->value);
    }
  }
}

// What `lines` give of the carried state, whatever comes before them: the
// fields of the last lines that hold each, read from the end back.
LayerState summarise_lines(const ReadingsIndex& index, LineRange lines, std::string_view units) {
  LineScratch scratch;
  LayerState given;
  for (std::uint32_t line = lines.end; line-- > lines.first;) {
    if (given.gave_index && given.gave_date && given.gave_value) break;
    index.own_fields(line, &scratch.fields, scratch.lookup);
    const std::vector<std::optional<std::string_view>>& fields = scratch.fields;
    if (!given.gave_index && fields[kIndex]) {
      given.index = reading_index_from_field(*fields[kIndex]);
      given.gave_index = true;
    }
    if (!given.gave_date && fields[kTime]) {
      scratch.timestamps.append_timestamp(&given.date, *fields[kTime]);
      given.gave_date = true;
    }
    for (std::size_t column = fields.size(); !given.gave_value && column-- > kFirstValue;) {
      if (fields[column]) {
        given.value = thickness_to_mils(read_float(*fields[column]), units, true);
        given.gave_value = true;
      }
    }
  }
  return given;
}

// One rendered pass over every readings line of a batch. Every set of the
// batch writes every line the same way; a pass depends on what came before
// it only through the carried date and value, and only where it writes a
// reading before a line of its own gave them. So a kept rendering is
// written again by the later sets as long as what it took is unchanged.
class ReusablePass {
 public:
  // Whether the kept rendering is what a pass from `state` would write.
  bool fits(const ReadingState& state) const {
    return kept_ && (!left_.took_date || taken_date_ == state.date) &&
           (!left_.took_value || same_value(taken_value_, state.value));
  }

  // Renders a pass from `carried`: kept in memory when `keep` (up to a
  // limit), else written to `doc`, in pieces where `pieces` allow.
  void render(Markup& doc, bool keep, const ReadingsIndex& index, std::string_view units,
              const ReadingState& carried, const PieceWork* pieces);

  // Writes the kept rendering, if any, and leaves in *state what the pass
  // leaves: its index restarts at 0.
  void finish(Markup& doc, ReadingState* state) const {
    if (kept_) doc.stored(text_.held());
    state->index = left_.index;
    if (left_.gave_date) state->date = left_.date;
    if (left_.gave_value) state->value = left_.value;
  }

 private:
  // A rendering larger than this is written out instead of kept, so that a
  // huge batch is not held in memory.
  static constexpr std::size_t kKeepLimit = std::size_t{32} << 20;

  void render_in_pieces(Markup& doc, const ReadingsIndex& index, std::string_view units,
                        const std::vector<LineRange>& ranges, const PieceWork& pieces);

  bool kept_ = false;
  bool too_large_ = false;  // a rendering of this batch passed the limit
  Markup text_;
  // What the pass took from before it, where a reading used it.
  std::string taken_date_;
  float taken_value_ = 0.0f;
  LayerState left_;  // what the pass leaves
};

void ReusablePass::render(Markup& doc, bool keep, const ReadingsIndex& index,
                          std::string_view units, const ReadingState& carried,
                          const PieceWork* pieces) {
  text_.release();
  taken_date_ = carried.date;
  taken_value_ = carried.value;
  left_ = LayerState{.index = 0, .date = carried.date, .value = carried.value};
  kept_ = false;
  if (index.empty()) {
    kept_ = keep;
    return;
  }
  // A rendering that cannot be kept goes straight out, in pieces if large.
  if (!keep || too_large_) {
    const std::vector<LineRange> ranges = pieces_of_lines(pieces, {0, index.last_line() + 1});
    if (!ranges.empty()) {
      render_in_pieces(doc, index, units, ranges, *pieces);
      return;
    }
  }
  Markup* target = keep && !too_large_ ? &text_ : &doc;
  LineScratch scratch;
  for (std::uint32_t line = 0; line <= index.last_line(); ++line) {
    render_lines(*target, index, {line, line + 1}, units, &left_, scratch);
    if (target != &doc && text_.held_size() > kKeepLimit) {
      doc.stored(text_.held());
      text_.release();
      target = &doc;
      too_large_ = true;
    }
  }
  kept_ = target != &doc;
}

void ReusablePass::render_in_pieces(Markup& doc, const ReadingsIndex& index,
                                    std::string_view units, const std::vector<LineRange>& ranges,
                                    const PieceWork& pieces) {
  // What each piece starts from: what the pass started from, followed by
  // what the lines before it give.
  std::vector<LayerState> given(ranges.size());
  for_each_piece(*pieces.pool, ranges.size(),
                 [&](std::size_t i) { given[i] = summarise_lines(index, ranges[i], units); });
  std::vector<LayerState> after(ranges.size(), left_);
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    after[i] = after[i - 1];
    after[i].follow(given[i - 1]);
  }
  // Each piece leaves in after[i] what it leaves, from what it started from.
  render_pieces_in_order(doc, pieces, ranges.size(), [&](std::size_t i, Markup& out) {
    LineScratch scratch;
    LayerState state = after[i];
    render_lines(out, index, ranges[i], units, &state, scratch);
    after[i] = std::move(state);
  });
  LayerState folded = left_;
  for (const LayerState& piece : after) folded.follow(piece);
  left_ = std::move(folded);
}

class MultilayerWriter : public SetWriter {
 public:
  explicit MultilayerWriter(const Family& family) : family_(family) {}

  void begin_batch(const Batch& batch) override {
    flat_ = flat_batch(batch.texts.statistics);
    readings_.reset();
    pass_ = ReusablePass();
  }

  void write_set(const SetJob& job) override;

  std::unique_ptr<SetWriter> copy_carried() const override {
    auto copy = std::make_unique<MultilayerWriter>(family_);
    copy->reading_ = reading_;
    return copy;
  }

  void pass_over(const BatchTexts& texts) override;

 private:
  void write_readings(const SetJob& job);
  std::vector<ReadingsColumn> layer_columns(const BatchTexts& texts) const;
  ReadingsIndex index_readings(const BatchTexts& texts, const PieceWork* pieces = nullptr) const;

  const Family& family_;
  bool flat_ = false;
  std::string units_;
  ReadingState reading_;
  std::optional<ReadingsIndex> readings_;  // of the batch being written
  ReusablePass pass_;
};

// The first unit names the values.
std::string_view first_unit(std::string_view units) { return units.substr(0, units.find(',')); }

std::vector<ReadingsColumn> MultilayerWriter::layer_columns(const BatchTexts& texts) const {
  const std::string label = parse_header_data(texts.header, "label");
  const std::int32_t value_count = read_int(parse_header_data(texts.header, "values_per_reading"));
  return g2x::layer_columns(family_.readings, label, value_count);
}

ReadingsIndex MultilayerWriter::index_readings(const BatchTexts& texts,
                                              const PieceWork* pieces) const {
  return ReadingsIndex(texts.readings, layer_columns(texts), std::nullopt,
                       index_side_by_side(pieces));
}

void MultilayerWriter::pass_over(const BatchTexts& texts) {
  if (!lists_a_set(texts.statistics)) return;
  const std::string units = parse_header_data(texts.header, "units");
  const auto summary = [&](const ReadingsIndex& index) {
    return index.empty() ? LayerState{}
                         : summarise_lines(index, {0, index.last_line() + 1}, first_unit(units));
  };
  // The summary reads lines from the last one back until each value is
  // given: last lines that give all of them give what all lines give.
  const LastLinesIndex last(texts.readings, layer_columns(texts), std::nullopt,
                            [&](const ReadingsIndex& last_lines) {
                              const LayerState given = summary(last_lines);
                              return given.gave_index && given.gave_date && given.gave_value;
                            });
  const LayerState given = summary(last.index());
  reading_.index = given.index;
  if (given.gave_date) reading_.date = given.date;
  if (given.gave_value) reading_.value = given.value;
}

void MultilayerWriter::write_readings(const SetJob& job) {
  if (!readings_) readings_.emplace(index_readings(job.batch.texts, job.pieces));
  if (!pass_.fits(reading_)) {
    pass_.render(job.doc, !job.last_set, *readings_, units_, reading_, job.pieces);
  }
  ReadingsIndex::Lookup lookup;
  report_in_ranges(job.console, job.pieces, *readings_, family_.codes.name, lookup);
  pass_.finish(job.doc, &reading_);
}

void MultilayerWriter::write_set(const SetJob& job) {
  Markup& doc = job.doc;
  const std::string_view header = job.batch.texts.header;
  doc.text("<batch>\n<batch_type>thickness</batch_type>\n");
  // The first unit names the values; the readings are converted to mils.
  const std::string units = parse_header_data(header, "units");
  units_ = first_unit(units);
  doc.text("<unit>mils</unit>\n");
  // Sets share the batch name; a later set names it as its root.
  SetNames names;
  names.batch_name = make_batch_name(job.batch.folder_name);
  names.root_name = names.batch_name;
  doc.element("batch_name", names.batch_name);
  write_header_value(job, "date_time", "timestamp");
  doc.element("probe_type", layer_probe_model(parse_header_data(header, "probeType")));
  write_header_value(job, "probe_sn", "probeSN");
  write_statistics_value(job, "lnumber_readings", "count");
  const std::string value_count = parse_header_data(header, "values_per_reading");
  doc.element("lnumber_coatings", value_count);
  doc.text("<PA2>no</PA2>\n<pspc>no</pspc>\n");
  write_root_batch(doc, flat_, job.set_number, names);
  doc.text("<readings>\n");
  write_readings(job);
  doc.text("</readings>\n</batch>\n");
}

}  // namespace

std::unique_ptr<SetWriter> make_multilayer_writer(const Family& family) {
  return std::make_unique<MultilayerWriter>(family);
}

}  // namespace g2x
