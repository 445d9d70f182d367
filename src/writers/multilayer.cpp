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

// One rendered pass over every readings line of a batch. Every set of the
// batch writes every line the same way; a pass depends on what came before
// it only through the carried date and value, and only where it writes a
// reading before a line of its own gave them. So a kept rendering is
// written again by the later sets as long as what it took is unchanged.
class ReusablePass {
 public:
  // Whether the kept rendering is what a pass from `state` would write.
  bool fits(const ReadingState& state) const {
    return kept_ && (!took_date_ || taken_date_ == state.date) &&
           (!took_value_ || same_value(taken_value_, state.value));
  }

  // Renders a pass from `carried`: kept in memory when `keep` (up to a
  // limit), else written to `doc`.
  void render(Markup& doc, bool keep, const ReadingsIndex& index, std::string_view units,
              Timestamps& timestamps, const ReadingState& carried);

  // Writes the kept rendering, if any, and leaves in *state what the pass
  // leaves: its index restarts at 0.
  void finish(Markup& doc, ReadingState* state) const {
    if (kept_) doc.stored(text_.held());
    state->index = left_index_;
    if (gave_date_) state->date = left_date_;
    if (gave_value_) state->value = left_value_;
  }

 private:
  // A rendering larger than this is written out instead of kept, so that a
  // huge batch is not held in memory.
  static constexpr std::size_t kKeepLimit = std::size_t{32} << 20;

  void start(const ReadingState& carried);
  void render_line(Markup& target, const ReadingsIndex& index, std::uint32_t line,
                   std::string_view units, Timestamps& timestamps);

  bool kept_ = false;
  Markup text_;
  // What the pass took from before it: set where a reading used it.
  bool took_date_ = false;
  bool took_value_ = false;
  std::string taken_date_;
  float taken_value_ = 0.0f;
  // What the pass leaves, where its lines gave it.
  bool gave_date_ = false;
  bool gave_value_ = false;
  std::string left_date_;
  float left_value_ = 0.0f;
  std::int32_t left_index_ = 0;
  std::vector<std::optional<std::string_view>> fields_;
  std::vector<std::string> attributes_;
};

void ReusablePass::start(const ReadingState& carried) {
  text_.release();
  took_date_ = took_value_ = gave_date_ = gave_value_ = false;
  taken_date_ = carried.date;
  taken_value_ = carried.value;
  left_date_ = carried.date;
  left_value_ = carried.value;
  left_index_ = 0;
}

void ReusablePass::render_line(Markup& target, const ReadingsIndex& index,
                               std::uint32_t line, std::string_view units,
                               Timestamps& timestamps) {
  index.own_fields(line, &fields_);
  while (attributes_.size() + kFirstValue < fields_.size()) {
    attributes_.push_back(" coating=\"" + std::to_string(attributes_.size()) + "\"");
  }
  if (fields_[kIndex]) left_index_ = reading_index_from_field(*fields_[kIndex]);
  if (fields_[kTime]) {
    left_date_.clear();
    timestamps.append_timestamp(&left_date_, *fields_[kTime]);
    gave_date_ = true;
  }
  for (std::size_t column = kFirstValue; column < fields_.size(); ++column) {
    if (fields_[column]) {
      left_value_ = thickness_to_mils(read_float(*fields_[column]), units, true);
      gave_value_ = true;
    }
    if (!gave_date_) took_date_ = true;
    if (!gave_value_) took_value_ = true;
    write_reading(target, left_index_, attributes_[column - kFirstValue], left_date_,
                  left_value_);
  }
}

void ReusablePass::render(Markup& doc, bool keep, const ReadingsIndex& index,
                          std::string_view units, Timestamps& timestamps,
                          const ReadingState& carried) {
  start(carried);
  Markup* target = keep ? &text_ : &doc;
  if (!index.empty()) {
    for (std::uint32_t line = 0; line <= index.last_line(); ++line) {
      render_line(*target, index, line, units, timestamps);
      if (target != &doc && text_.held_size() > kKeepLimit) {
        doc.stored(text_.held());
        text_.release();
        target = &doc;
      }
    }
  }
  kept_ = target != &doc;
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

 private:
  void write_readings(const SetJob& job, std::int32_t value_count);

  const Family& family_;
  bool flat_ = false;
  std::string units_;
  ReadingState reading_;
  Timestamps timestamps_;
  std::optional<ReadingsIndex> readings_;  // of the batch being written
  ReusablePass pass_;
};

void MultilayerWriter::write_readings(const SetJob& job, std::int32_t value_count) {
  if (!readings_) {
    const std::string label = parse_header_data(job.batch.texts.header, "label");
    readings_.emplace(job.batch.texts.readings, layer_columns(family_.readings, label, value_count),
                      std::nullopt);
  }
  if (!pass_.fits(reading_)) {
    pass_.render(job.doc, !job.last_set, *readings_, units_, timestamps_, reading_);
  }
  readings_->report(job.console, family_.codes.name);
  pass_.finish(job.doc, &reading_);
}

void MultilayerWriter::write_set(const SetJob& job) {
  Markup& doc = job.doc;
  const std::string_view header = job.batch.texts.header;
  doc.text("<batch>\n<batch_type>thickness</batch_type>\n");
  // The first unit names the values; the readings are converted to mils.
  const std::string units = parse_header_data(header, "units");
  units_ = units.substr(0, units.find(','));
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
  write_readings(job, read_int(value_count));
  doc.text("</readings>\n</batch>\n");
}

}  // namespace

std::unique_ptr<SetWriter> make_multilayer_writer(const Family& family) {
  return std::make_unique<MultilayerWriter>(family);
}

}  // namespace g2x
