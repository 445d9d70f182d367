#include <algorithm>
#include <bit>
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

// The readings block of one batch. Every set of the batch writes every line
// the same way, from the same header; a pass depends on what came before it
// only through the carried date and value, and only where it writes a
// reading before a line of its own gave them. So a rendered block is
// written again by the later sets as long as what it took is unchanged.
struct LayerBlock {
  bool kept = false;  // `text` holds a rendered pass
  Document text;      // without a file: the markup stays in memory
  std::string messages;
  // What the pass took from before it: set where a reading used it.
  bool took_date = false;
  bool took_value = false;
  std::string taken_date;
  float taken_value = 0.0f;
  // What the pass leaves, where its lines gave it.
  bool gave_date = false;
  bool gave_value = false;
  std::string left_date;
  float left_value = 0.0f;
  std::int32_t left_index = 0;
};

bool same_value(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool block_fits(const LayerBlock& block, const ReadingState& state) {
  return block.kept && (!block.took_date || block.taken_date == state.date) &&
         (!block.took_value || same_value(block.taken_value, state.value));
}

// A rendered pass larger than this is written out instead of kept, so that
// a huge batch is not held in memory.
constexpr std::size_t kKeepLimit = std::size_t{32} << 20;

// Renders every readings line of the batch, whatever its set or status, as
// one reading element per value column. With `keep` the markup goes to
// block->text (block->kept tells whether it stayed there within the limit),
// else, and beyond the limit, to `doc`. The pass's messages and what it
// took and leaves go to *block.
void render_layer_readings(Document* doc, bool keep, const char* header,
                           const char* readings, std::string_view units,
                           std::int32_t value_count, const ReadingState& carried,
                           LayerBlock* block) {
  Document* target = keep ? &block->text : doc;
  block->messages.clear();
  std::string* outer = platform::console_capture(&block->messages);
  block->took_date = false;
  block->took_value = false;
  block->gave_date = false;
  block->gave_value = false;
  block->taken_date = carried.date;
  block->taken_value = carried.value;
  block->left_index = 0;

  std::string label;
  parse_header_data(&label, header, "label");
  const std::vector<std::string_view> names =
      value_column_names(label, value_count);

  Tokenizer lines{readings, '\n'};
  std::string_view line;
  if (next_readings_line(&lines, &line)) {
    const int set_column = get_readings_field_index(line, "set_no");
    const int index_column = get_readings_field_index(line, "index");
    const int timestamp_column = get_readings_field_index(line, "timestamp");
    std::vector<int> value_columns;
    std::vector<std::string> attributes;
    for (std::size_t coating = 0; coating < names.size(); ++coating) {
      value_columns.push_back(get_readings_field_index(line, names[coating]));
      attributes.push_back(" coating=\"" + std::to_string(coating) + "\"");
    }
    const int line_columns[] = {set_column, index_column, timestamp_column};
    const std::size_t limit =
        std::max(fields_to_keep(line_columns), fields_to_keep(value_columns));

    std::int32_t index = 0;
    std::string& date = block->left_date;
    date = carried.date;
    float value = carried.value;
    std::vector<std::string_view> fields;
    std::string_view field;
    while (next_readings_line(&lines, &line)) {
      split_fields(line, limit, &fields);
      // The set number selects nothing here, but a line without one is
      // still reported.
      if (readings_field(fields, set_column, &field) < 0) {
        report_readings_field_error(kConverter, 3938, "set_no");
      }
      if (readings_field(fields, index_column, &field) < 0) {
        report_readings_field_error(kConverter, 3944, "index");
      } else {
        index = reading_index_from_field(field);
      }
      if (readings_field(fields, timestamp_column, &field) < 0) {
        report_readings_field_error(kConverter, 3955, "timestamp");
      } else {
        date.clear();
        append_timestamp(&date, field);
        block->gave_date = true;
      }
      for (std::size_t coating = 0; coating < value_columns.size(); ++coating) {
        if (readings_field(fields, value_columns[coating], &field) < 0) {
          report_readings_field_error(kConverter, 3968, "thickness");
        } else {
          value = thickness_to_mils(read_float(field), units, true);
          block->gave_value = true;
        }
        if (!block->gave_date) block->took_date = true;
        if (!block->gave_value) block->took_value = true;
        write_reading(target, index, attributes[coating], date, value);
      }
      if (target != doc && block->text.pending.size() > kKeepLimit) {
        doc_write_raw(doc, block->text.pending);
        std::string().swap(block->text.pending);
        target = doc;
      }
    }
    block->left_value = value;
    block->left_index = index;
  }
  block->kept = target != doc;
  platform::console_capture(outer);
}

// Writes the readings block of one set's pass. `more_sets`: later sets of
// the batch follow, so a rendered block is kept for them.
void write_layer_readings(Document* doc, const char* header,
                          const char* readings, std::string_view units,
                          std::int32_t value_count, bool more_sets,
                          LayerBlock* block, ReadingState* state) {
  if (!block_fits(*block, *state)) {
    block->text.pending.clear();
    render_layer_readings(doc, more_sets, header, readings, units, value_count,
                          *state, block);
  }
  platform::console_write(block->messages);
  if (block->kept) doc_write_raw(doc, block->text.pending);
  // Leave what the pass leaves: its index restarts at 0.
  state->index = block->left_index;
  if (block->gave_date) state->date = block->left_date;
  if (block->gave_value) state->value = block->left_value;
}

void write_layer_batch_element(const BatchContext& ctx, LayerRun* run,
                               int flat, std::int32_t set_number,
                               bool more_sets, LayerBlock* block) {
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
                       value_count, more_sets, block, &run->reading);
  doc_write(doc, "</readings>\n</batch>\n");
}

void write_layer_batch(const BatchContext& ctx, LayerRun* run) {
  const int flat = flat_batch(ctx.texts->statistics.c_str());
  std::vector<std::int32_t> sets;
  // Only the set listing gates the sets: nothing a readings pass meets can
  // drop the later sets of the batch.
  *ctx.batch_status =
      list_batch_sets(kConverter, ctx.texts->statistics.c_str(), &sets);
  LayerBlock block;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (*ctx.batch_status < 0) continue;
    ensure_gauge_elements(ctx);
    write_layer_batch_element(ctx, run, flat, sets[i], i + 1 < sets.size(),
                              &block);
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
