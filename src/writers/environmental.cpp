// Environmental: one batch element per set, temperatures in degrees
// Celsius; every value a line lacks carries over from earlier lines, sets
// and batches.
#include "writers/family_writers.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reader/conversions.h"
#include "reader/header.h"
#include "reader/readings_index.h"
#include "text/numbers.h"
#include "writers/pieces_in_order.h"
#include "writers/set_elements.h"

namespace g2x {
namespace {

// The readings columns in message order; the text columns are written in
// the order of kWritten.
enum Column : std::size_t { kSet, kIndex, kTime, kAir, kSurface, kHumidity, kDew, kDifference };
constexpr std::size_t kColumnCount = 8;

std::vector<ReadingsColumn> env_columns(const ReadingsCodes& codes) {
  return {
      {"set_no", "set_no", codes.set_no},  {"index", "index", codes.index},
      {"timestamp", "timestamp", codes.timestamp}, {"Ta", "ta", codes.values[0]},
      {"Ts", "ts", codes.values[1]},       {"RH", "rh", codes.values[2]},
      {"Td", "td", codes.values[3]},       {"Ts-Td", "dt", codes.values[4]},
  };
}

// A batch recorded in Fahrenheit, by its units.
bool is_fahrenheit(std::string_view units) { return !units.empty() && units[0] == 'F'; }

struct WrittenText {
  Column column;
  std::string_view tag;
};
constexpr WrittenText kWritten[] = {
    {kTime, "date_time"}, {kAir, "t_air"},       {kSurface, "t_surface"},
    {kDew, "t_dew"},      {kDifference, "delta_t"}, {kHumidity, "relative_humidity"},
};

// The values of the last line that gave them. They live for the whole run:
// a field a line lacks keeps the value of an earlier line, possibly of an
// earlier set or batch.
struct CarriedValues {
  std::int32_t set_no = 0;
  std::int32_t index = 0;
  std::array<std::string, kColumnCount> text;  // converted, per text column
};

// Writes the reading elements of lines, values a line lacks taken from
// `carried`; its scratch space is its own, so one serves one thread.
class LineWriter {
 public:
  LineWriter(bool fahrenheit, const CarriedValues& carried, Timestamps& timestamps)
      : fahrenheit_(fahrenheit), carried_(carried), timestamps_(timestamps) {}

  // A text value as written: times converted, temperatures too when the
  // batch was recorded in Fahrenheit. The result is the field itself or
  // lives in the writer's scratch space until the next call.
  std::string_view convert(Column column, std::string_view field) {
    if (column != kTime && (column == kHumidity || !fahrenheit_)) return field;
    scratch_.clear();
    if (column == kTime) {
      timestamps_.append_timestamp(&scratch_, field);
    } else {
      append_fixed(&scratch_, fahrenheit_to_celsius(read_float(field), column == kDifference));
    }
    return scratch_;
  }

  void write_reading(Markup& doc, const std::vector<LineField>& fields) {
    const LineField& index = fields[kIndex];
    doc.text("<reading index=\"");
    doc.number(index.source ? reading_index_from_field(index.text) : carried_.index);
    doc.line("\">");
    for (const WrittenText& written : kWritten) {
      const LineField& field = fields[written.column];
      doc.element(written.tag, !field.source
                                   ? std::string_view(carried_.text[written.column])
                                   : convert(written.column, field.text));
    }
    doc.line("</reading>");
  }

 private:
  const bool fahrenheit_;
  const CarriedValues& carried_;
  Timestamps& timestamps_;
  std::string scratch_;
};

class EnvironmentalWriter : public SetWriter {
 public:
  explicit EnvironmentalWriter(const Family& family) : family_(family) {}

  std::unique_ptr<SetWriter> copy_carried() const override {
    auto copy = std::make_unique<EnvironmentalWriter>(family_);
    copy->carried_ = carried_;
    return copy;
  }

  void pass_over(const BatchTexts& texts) override {
    if (!lists_a_set(texts.statistics)) return;
    fahrenheit_ = is_fahrenheit(parse_header_data(texts.header, "units"));
    const LastLinesIndex last(texts.readings, env_columns(family_.readings), kSet);
    Timestamps timestamps;
    ReadingsIndex::Lookup lookup;
    carry_from_last_line(last.index(), timestamps, lookup);
  }

  std::unique_ptr<SetWriter> copy_for_later_sets() const override {
    auto copy = std::make_unique<EnvironmentalWriter>(family_);
    copy->fahrenheit_ = fahrenheit_;
    copy->carried_ = carried_;
    copy->readings_ = readings_;
    return copy;
  }

  void begin_batch(const Batch&) override { readings_.reset(); }

  void write_set(const SetJob& job) override {
    Markup& doc = job.doc;
    const std::string_view header = job.batch.texts.header;
    doc.text("<batch>\n<batch_type>humidity</batch_type>\n<t_unit>deg c</t_unit>\n");
    const std::string units = parse_header_data(header, "units");
    doc.element("batch_name", make_batch_name(job.batch.folder_name));
    write_header_value(job, "adjustment", "cal_name");
    write_header_value(job, "date_time", "timestamp");
    doc.text("<probe_type>HTX</probe_type>\n");
    write_header_value(job, "probe_sn", "probeSN");
    // The count lookup leaves the later sets alone when a set has no count.
    write_statistics_value(job, "lnumber_readings", "count");
    doc.text("<lnumber_coatings>1</lnumber_coatings>\n<readings>\n");
    fahrenheit_ = is_fahrenheit(units);
    if (!readings_) {
      readings_ = std::make_shared<const ReadingsIndex>(
          job.batch.texts.readings, env_columns(family_.readings), kSet,
          index_side_by_side(job.pieces));
    }
    write_readings(job);
    doc.text("</readings>\n</batch>\n");
  }

 private:
  // The lines of the job's set; a large set in pieces, each line written
  // from its own fields and the values carried into the set.
  void write_lines(const SetJob& job, Timestamps& timestamps, ReadingsIndex::Lookup& lookup) {
    const ReadingsIndex& index = *readings_;
    const std::vector<LineRange> pieces =
        pieces_of_set(job.pieces, index, job.set_number, carried_.set_no);
    if (pieces.empty()) {
      // Lines before the first set number belong to the carried set.
      LineWriter lines(fahrenheit_, carried_, timestamps);
      index.for_each_line_of_set(job.set_number, carried_.set_no, [&](std::uint32_t line) {
        index.resolve(line, &fields_, lookup);
        lines.write_reading(job.doc, fields_);
      });
      return;
    }
    render_pieces_in_order(job.doc, *job.pieces, pieces.size(),
                           [&](std::size_t piece, Markup& out) {
                             Timestamps timestamps;
                             LineWriter lines(fahrenheit_, carried_, timestamps);
                             ReadingsIndex::Lookup lookup;
                             std::vector<LineField> fields;
                             for (std::uint32_t line = pieces[piece].first;
                                  line < pieces[piece].end; ++line) {
                               index.resolve(line, &fields, lookup);
                               lines.write_reading(out, fields);
                             }
                           });
  }

  // Writes the readings of the job's set, then keeps what the last line of
  // the batch leaves, as a pass over every line would.
  void write_readings(const SetJob& job) {
    const ReadingsIndex& index = *readings_;
    // Scratch space of this set's own, on this thread's stack.
    Timestamps timestamps;
    ReadingsIndex::Lookup lookup;
    report_in_ranges(job.console, job.pieces, index, family_.codes.name, lookup);
    if (index.empty()) return;
    write_lines(job, timestamps, lookup);
    carry_from_last_line(index, timestamps, lookup);
  }

  // Keeps the values the last line of `index` gives, looked up through
  // `lookup`.
  void carry_from_last_line(const ReadingsIndex& index, Timestamps& timestamps,
                            ReadingsIndex::Lookup& lookup) {
    if (index.empty()) return;
    index.resolve(index.last_line(), &fields_, lookup);
    if (fields_[kSet].source) carried_.set_no = *index.set_of(index.last_line(), lookup);
    if (fields_[kIndex].source) {
      carried_.index = reading_index_from_field(fields_[kIndex].text);
    }
    LineWriter lines(fahrenheit_, carried_, timestamps);
    for (const WrittenText& written : kWritten) {
      const LineField& field = fields_[written.column];
      if (field.source) {
        carried_.text[written.column] = std::string(lines.convert(written.column, field.text));
      }
    }
  }

  const Family& family_;
  bool fahrenheit_ = false;
  CarriedValues carried_;
  // Of the batch being written: built by its first set, then read only, so
  // copies going on from this writer share it.
  std::shared_ptr<const ReadingsIndex> readings_;
  std::vector<LineField> fields_;
};

}  // namespace

std::unique_ptr<SetWriter> make_environmental_writer(const Family& family) {
  return std::make_unique<EnvironmentalWriter>(family);
}

}  // namespace g2x
