#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "reader/conversions.h"
#include "reader/header.h"
#include "reader/numbers.h"
#include "reader/probes.h"
#include "reader/tables.h"
#include "writers/batch_common.h"
#include "writers/converters.h"
#include "writers/document.h"
#include "writers/thickness.h"

namespace g2x {
namespace {

constexpr const char* kConverter = "process381";

const Family kFamily = {
    {kConverter, 3404, 3485, 3493, 3534, 3618},
    "download.381.xml",
    "<protocol>381 QX51 1.10</protocol>\n",
    "<total_readings>0</total_readings>\n",
    4055,
    false,
    is_381_probe,
};

// State that lives for one document, across its batches. The reading's
// date and value carry over to later lines, sets and batches; its index
// restarts with every readings pass.
struct LayerRun {
  std::string units;
  ReadingState reading;
};

// Only the two full probe codes name a probe model; a bare prefix names none.
std::string_view layer_probe_model(std::string_view probe_type) {
  if (probe_type == "381-B") return "B";
  if (probe_type == "381-C") return "C";
  return "";
}

// The value columns are the first `value_count` parts of the label, each
// kept whole, blanks included. A label with fewer parts gives fewer values:
// a made-up empty name would select the first column, whatever it holds.
std::vector<std::string_view> value_column_names(std::string_view label,
                                                 std::int32_t value_count) {
  std::vector<std::string_view> names;
  Tokenizer parts{label, ','};
  std::string_view part;
  while (static_cast<std::int64_t>(names.size()) < value_count &&
         parts.next(&part)) {
    names.push_back(part);
  }
  return names;
}

// Writes every readings line of the batch, whatever its set or status, as
// one reading element per value column.
void write_layer_readings(Document* doc, const char* header,
                          const char* readings, std::string_view units,
                          std::int32_t value_count, ReadingState* state) {
  std::string label;
  parse_header_data(&label, header, "label");
  const std::vector<std::string_view> names =
      value_column_names(label, value_count);
  state->index = 0;

  Tokenizer lines{readings, '\n'};
  std::string_view line;
  if (!lines.next(&line)) return;
  const int set_column = get_readings_field_index(line, "set_no");
  const int index_column = get_readings_field_index(line, "index");
  const int timestamp_column = get_readings_field_index(line, "timestamp");
  std::vector<int> value_columns;
  std::vector<std::string> attributes;
  for (std::size_t coating = 0; coating < names.size(); ++coating) {
    value_columns.push_back(get_readings_field_index(line, names[coating]));
    attributes.push_back(" coating=\"" + std::to_string(coating) + "\"");
  }

  std::string field;
  while (lines.next(&line)) {
    // The set number selects nothing here, but a line without one is
    // still reported.
    if (parse_readings_record(line, set_column, &field) < 0) {
      report_readings_field_error(kConverter, 3938, "set_no");
    }
    if (parse_readings_record(line, index_column, &field) < 0) {
      report_readings_field_error(kConverter, 3944, "index");
    } else {
      state->index = reading_index_from_field(field);
    }
    if (parse_readings_record(line, timestamp_column, &field) < 0) {
      report_readings_field_error(kConverter, 3955, "timestamp");
    } else {
      convert_timestamp(&field);
      state->date = field;
    }
    for (std::size_t coating = 0; coating < value_columns.size(); ++coating) {
      if (parse_readings_record(line, value_columns[coating], &field) < 0) {
        report_readings_field_error(kConverter, 3968, "thickness");
      } else {
        state->value = thickness_to_mils(read_float(field), units, true);
      }
      write_reading(doc, state->index, attributes[coating], state->date,
                    state->value);
    }
  }
}

void write_layer_batch_element(const BatchContext& ctx, LayerRun* run,
                               int flat, std::int32_t set_number) {
  Document* doc = ctx.doc;
  const char* header = ctx.texts->header.c_str();
  doc_write(doc, "<batch>\n<batch_type>thickness</batch_type>\n");
  // The first unit names the values; the readings are converted to mils.
  if (parse_header_data(ctx.field, header, "units") == 0) {
    run->units = ctx.field->substr(0, ctx.field->find(','));
    doc_write(doc, "<unit>mils</unit>\n");
  } else {
    platform::console_printf("parse_header_data() error\n");
  }
  // Sets share the batch name; a later set names it as its root.
  SetNames names;
  names.batch_name = make_batch_name(ctx.folder_name);
  names.root_name = names.batch_name;
  doc_element(doc, "batch_name", names.batch_name);
  write_header_value(ctx, "date_time", "timestamp");
  parse_header_data(ctx.field, header, "probeType");
  doc_element(doc, "probe_type", layer_probe_model(*ctx.field));
  write_header_value(ctx, "probe_sn", "probeSN");
  write_statistics_value(ctx, "lnumber_readings", "count", set_number);
  parse_header_data(ctx.field, header, "values_per_reading");
  doc_element(doc, "lnumber_coatings", *ctx.field);
  const std::int32_t value_count = read_int(*ctx.field);
  doc_write(doc, "<PA2>no</PA2>\n<pspc>no</pspc>\n");
  write_root_batch(doc, flat, set_number, names);
  doc_write(doc, "<readings>\n");
  write_layer_readings(doc, header, ctx.texts->readings.c_str(), run->units,
                       value_count, &run->reading);
  doc_write(doc, "</readings>\n</batch>\n");
}

void write_layer_batch(const BatchContext& ctx, LayerRun* run) {
  const int flat = flat_batch(ctx.texts->statistics.c_str());
  std::vector<std::int32_t> sets;
  // Only the set listing gates the sets: nothing a readings pass meets can
  // drop the later sets of the batch.
  *ctx.batch_status =
      list_batch_sets(kConverter, ctx.texts->statistics.c_str(), &sets);
  for (std::int32_t set_number : sets) {
    if (*ctx.batch_status < 0) continue;
    ensure_gauge_elements(ctx);
    write_layer_batch_element(ctx, run, flat, set_number);
  }
}

}  // namespace

int process381(const platform::Path& root) {
  LayerRun run;
  return run_converter(root, kFamily, [&run](const BatchContext& ctx) {
    write_layer_batch(ctx, &run);
  });
}

}  // namespace g2x
