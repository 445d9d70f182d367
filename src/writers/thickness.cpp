#include "writers/thickness.h"

#include "platform/platform.h"
#include "reader/conversions.h"
#include "reader/header.h"
#include "reader/numbers.h"
#include "reader/tables.h"
#include "writers/batch_common.h"

namespace g2x {
namespace {

// Index fields are untrusted: the arithmetic on them wraps as 32-bit two's
// complement instead of overflowing.
std::int32_t wrapping_sub(std::int32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - b);
}

std::int32_t wrapping_add(std::int32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}

void report_field_error(const ReadingsPass& pass, int code, const char* what) {
  report_readings_field_error(pass.converter, code, what);
}

}  // namespace

void report_readings_field_error(const char* converter, int code,
                                 const char* what) {
  platform::console_printf("%s %d: parse_readings_record() error (%s)\n",
                           converter, code, what);
}

std::int32_t reading_index_from_field(std::string_view field) {
  return wrapping_sub(read_int(field), 1);
}

void write_header_value(const BatchContext& ctx, std::string_view tag,
                        const char* key) {
  parse_header_data(ctx.field, ctx.texts->header.c_str(), key);
  doc_element(ctx.doc, tag, *ctx.field);
}

void write_statistics_value(const BatchContext& ctx, std::string_view tag,
                            const char* column, std::int32_t set_number) {
  parse_statistics_data(ctx.texts->statistics.c_str(), ctx.field, column,
                        set_number);
  doc_element(ctx.doc, tag, *ctx.field);
}

int classify_batch(const char* converter, const BatchTexts& texts,
                   std::string* field, bool pa2_known, batch_kind* kind) {
  const char* header = texts.header.c_str();
  int flat = flat_batch(texts.statistics.c_str());
  if (flat == 1) {
    if (parse_header_data(field, header, "batch_defn") == 0) {
      *kind = batch_kind::flat;
    }
  } else if (flat == 0) {
    if (!pa2_known) {
      *kind = batch_kind::sets;
    } else if (parse_header_data(field, header, "batch_defn") == 0) {
      *kind = field->find("PA2_data") != std::string::npos ? batch_kind::pa2
                                                           : batch_kind::sets;
    }
  } else {
    platform::console_printf("%s: flat_batch() error\n", converter);
  }
  return flat;
}

std::string format_set_suffix(std::int32_t set_number) {
  std::string suffix = "s";
  suffix += std::to_string(set_number);
  return suffix;
}

SetNames make_set_names(std::string_view folder_name, int flat,
                        std::int32_t set_number) {
  SetNames names;
  names.batch_name = make_batch_name(folder_name);
  if (flat == 0 && set_number != 0) {
    names.root_name = names.batch_name;
    names.batch_name += format_set_suffix(set_number);
  }
  return names;
}

void write_root_batch(Document* doc, int flat, std::int32_t set_number,
                      const SetNames& names) {
  if (flat != 0) return;
  if (set_number == 0) {
    doc_write(doc, "<root_batch>root:");
    doc_write_escaped(doc, names.batch_name);
    doc_write(doc, "</root_batch>\n");
  } else {
    doc_element(doc, "root_batch", names.root_name);
  }
}

namespace {

// Reads every line once. A line's own values are kept where it supplied
// them; the sources say which earlier line a carried value comes from.
void scan_thickness_readings(const ReadingsPass& pass, const char* header,
                             const char* readings, std::string_view units,
                             ThicknessReadings* batch) {
  batch->scanned = true;
  std::string label;
  parse_header_data(&label, header, "label");
  Tokenizer lines{readings, '\n'};
  std::string_view line;
  if (!next_readings_line(&lines, &line)) return;
  const int set_column = get_readings_field_index(line, "set_no");
  const int index_column = get_readings_field_index(line, "index");
  const int thickness_column = get_readings_field_index(line, label);
  const int timestamp_column = get_readings_field_index(line, "timestamp");
  const int status_column = get_readings_field_index(line, "status");

  const int columns[] = {set_column, index_column, thickness_column,
                         timestamp_column, status_column};
  const std::size_t limit = fields_to_keep(columns);

  std::string* outer = platform::console_capture(&batch->messages);
  ThicknessReadings::Line previous;
  std::vector<std::string_view> fields;
  std::string_view field;
  // Lines of one set mostly follow each other.
  std::vector<std::uint32_t>* own_lines = nullptr;
  std::int32_t own_set = 0;
  while (next_readings_line(&lines, &line)) {
    const auto line_no = static_cast<std::int32_t>(batch->lines.size());
    ThicknessReadings::Line now = previous;
    now.marked = false;
    split_fields(line, limit, &fields);
    if (readings_field(fields, set_column, &field) < 0) {
      report_field_error(pass, pass.set_no_code, "set_no");
    } else {
      std::int32_t number = read_int(field);
      if (number != now.set) now.excluded = 0;
      now.set = number;
    }

    if (readings_field(fields, index_column, &field) < 0) {
      report_field_error(pass, pass.index_code, "index");
    } else if (!pass.number_set_zero || now.set > 0) {
      now.index = reading_index_from_field(field);
      now.index_source = line_no;
    }

    if (readings_field(fields, timestamp_column, &field) < 0) {
      report_field_error(pass, pass.timestamp_code, "timestamp");
    } else {
      now.date_offset = static_cast<std::uint32_t>(batch->dates.size());
      append_timestamp(&batch->dates, field);
      now.date_size =
          static_cast<std::uint32_t>(batch->dates.size() - now.date_offset);
      now.date_source = line_no;
    }

    if (readings_field(fields, thickness_column, &field) < 0) {
      report_field_error(pass, pass.thickness_code, "thickness");
    } else {
      now.value = thickness_to_mils(read_float(field), units, pass.with_inch);
      now.value_source = line_no;
    }

    if (status_column != -1 &&
        readings_field(fields, status_column, &field) >= 0 &&
        field.find('X') != std::string_view::npos) {
      now.marked = true;
      ++now.excluded;
    }
    batch->lines.push_back(now);
    if (own_lines == nullptr || own_set != now.set) {
      own_set = now.set;
      own_lines = &batch->by_set[now.set];
    }
    own_lines->push_back(static_cast<std::uint32_t>(line_no));
    previous = now;
  }
  platform::console_capture(outer);
}

// The reading values at one line, given those carried into the pass.
struct ResolvedReading {
  std::int32_t index;
  std::string_view date;
  float value;
};

ResolvedReading resolve(const ThicknessReadings& batch,
                        const ThicknessReadings::Line& line,
                        std::int32_t carried_index, const ReadingState& carried) {
  ResolvedReading r{carried_index, carried.date, carried.value};
  if (line.index_source >= 0) r.index = line.index;
  if (line.date_source >= 0) {
    const auto& from = batch.lines[static_cast<std::size_t>(line.date_source)];
    r.date = std::string_view(batch.dates).substr(from.date_offset, from.date_size);
  }
  if (line.value_source >= 0) {
    r.value = batch.lines[static_cast<std::size_t>(line.value_source)].value;
  }
  return r;
}

}  // namespace

void write_thickness_readings(Document* doc, const ReadingsPass& pass,
                              const char* header, const char* readings,
                              std::string_view units, std::int32_t set_number,
                              ThicknessReadings* batch, ReadingState* state) {
  if (!batch->scanned) scan_thickness_readings(pass, header, readings, units, batch);
  platform::console_write(batch->messages);
  if (batch->lines.empty()) {
    if (pass.number_set_zero) state->index = 0;
    return;
  }
  // The WAL pass starts its index afresh; the others carry it in.
  const std::int32_t carried_index = pass.number_set_zero ? 0 : state->index;

  auto own = batch->by_set.find(set_number);
  if (own != batch->by_set.end()) {
    // Set 0 of a pass that numbers it counts its written readings on from
    // the index the last line of another set left.
    std::int32_t counted_source = -2;
    std::int32_t counter = 0;
    for (std::uint32_t i : own->second) {
      const ThicknessReadings::Line& line = batch->lines[i];
      if (line.marked) continue;
      ResolvedReading r = resolve(*batch, line, carried_index, *state);
      const bool numbered = pass.number_set_zero && set_number == 0;
      // Zero values of set 0 are empty slots, not readings; they shift nothing.
      if (numbered && r.value == 0.0f) continue;
      if (numbered) {
        if (line.index_source != counted_source) {
          counted_source = line.index_source;
          counter = r.index;
        }
        write_reading(doc, counter, pass.reading_attributes, r.date, r.value);
        counter = wrapping_add(counter, 1);
      } else {
        // A set numbered in writing order has no gaps for the excluded count
        // to close, so only other sets are shifted.
        write_reading(doc, wrapping_sub(r.index, line.excluded),
                      pass.reading_attributes, r.date, r.value);
      }
    }
  }
  // Leave what a pass over every line leaves.
  ResolvedReading last = resolve(*batch, batch->lines.back(), carried_index, *state);
  state->index = last.index;
  state->value = last.value;
  if (batch->lines.back().date_source >= 0) state->date.assign(last.date);
}

void write_reading(Document* doc, std::int32_t index,
                   std::string_view attributes, std::string_view date,
                   float value) {
  // The markup goes in already in document form: this runs for every reading.
  doc_write_raw(doc, "<reading index=\"");
  doc_write_number(doc, index);
  doc_write_raw(doc, "\"");
  doc_write(doc, attributes);
  doc_write_raw(doc, ">\r\n");
  doc_element(doc, "date_time", date);
  doc_write_raw(doc, "<value>");
  doc_write_fixed(doc, value);
  doc_write_raw(doc, "</value>\r\n</reading>\r\n");
}

}  // namespace g2x
