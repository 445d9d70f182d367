#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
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

namespace g2x {
namespace {

constexpr const char* kConverter = "processENV";

const Family kFamily = {
    {kConverter, 1931, 2013, 2021, 2062, 2111},
    "download.env.xml",
    "<protocol>ENVQX51 1.10</protocol>\n",
    "<total_readings>5</total_readings>\n",
    0,
    true,
    is_env_probe,
};

// The fields of the most recent readings line that supplied them. They live
// for the whole run: a field a line lacks keeps the value of an earlier line,
// possibly of an earlier set or batch.
struct LineValues {
  std::int32_t set_no = 0;
  std::int32_t index = 0;
  std::string time;
  std::string air;
  std::string surface;
  std::string humidity;
  std::string dew;
  std::string difference;
};

// What the environmental writer keeps across the batch folders of one run.
struct EnvRun {
  std::string units;
  LineValues line;
};

enum class Column { kSetNo, kIndex, kTime, kAir, kSurface, kHumidity, kDew, kDifference };

struct ColumnInfo {
  Column column;
  const char* name;
  const char* message;
  int code;
};

// Lookup order of the readings columns.
constexpr ColumnInfo kColumns[] = {
    {Column::kSetNo, "set_no", "%s %d: parse_readings_record() error (set_no)\n", 2339},
    {Column::kIndex, "index", "%s %d: parse_readings_record() error (index)\n", 2349},
    {Column::kTime, "timestamp", "%s %d: parse_readings_record() error (timestamp)\n", 2360},
    {Column::kAir, "Ta", "%s %d: parse_readings_record() error (ta)\n", 2371},
    {Column::kSurface, "Ts", "%s %d: parse_readings_record() error (ts)\n", 2387},
    {Column::kHumidity, "RH", "%s %d: parse_readings_record() error (rh)\n", 2403},
    {Column::kDew, "Td", "%s %d: parse_readings_record() error (td)\n", 2413},
    {Column::kDifference, "Ts-Td", "%s %d: parse_readings_record() error (dt)\n", 2429},
};
constexpr std::size_t kColumnCount = std::size(kColumns);

// One readings line's contribution, worked out once per batch. Each set's
// pass then replays only its own lines: the messages and the values every
// line leaves are the same in every pass, except where a value still comes
// from before the pass (from an earlier set or batch).
struct EnvReadings {
  std::string messages;  // printed by every pass
  std::string arena;     // the text values, converted
  struct Text {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };
  struct Line {
    // Per column: the line that last supplied the value, -1 while it still
    // comes from before the pass.
    std::int32_t source[kColumnCount];
    std::int32_t set_no = 0;  // valid where this line supplied them
    std::int32_t index = 0;
    Text text[kColumnCount];
  };
  std::vector<Line> lines;
  bool scanned = false;
  std::vector<std::uint32_t> before_first_set;  // lines whose set is carried in
  std::unordered_map<std::int32_t, std::vector<std::uint32_t>> by_set;
};

void append_celsius(std::string* out, std::string_view text, bool difference) {
  append_f(out, fahrenheit_to_celsius(read_float(text), difference));
}

// Stores one found field of a line, converting temperatures when
// the batch was recorded in Fahrenheit.
void store_env_field(std::size_t column, std::string_view field, bool fahrenheit,
                     EnvReadings* batch, EnvReadings::Line* line) {
  switch (kColumns[column].column) {
    case Column::kSetNo:
      line->set_no = read_int(field);
      return;
    case Column::kIndex:
      // Wraps like the two's-complement subtraction instead of overflowing.
      line->index =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(read_int(field)) - 1u);
      return;
    default:
      break;
  }
  std::string& arena = batch->arena;
  std::size_t offset = arena.size();
  switch (kColumns[column].column) {
    case Column::kTime:
      append_timestamp(&arena, field);
      break;
    case Column::kAir:
    case Column::kSurface:
    case Column::kDew:
    case Column::kDifference:
      if (fahrenheit) {
        append_celsius(&arena, field, kColumns[column].column == Column::kDifference);
      } else {
        arena.append(field);
      }
      break;
    default:
      arena.append(field);
      break;
  }
  line->text[column] = {static_cast<std::uint32_t>(offset),
                        static_cast<std::uint32_t>(arena.size() - offset)};
}

// Reads every readings line once: its fields, its messages, and which line
// each value comes from.
void scan_env_readings(const std::string& readings, bool fahrenheit,
                       EnvReadings* batch) {
  Tokenizer lines{readings, '\n'};
  std::string_view header;
  if (!next_readings_line(&lines, &header)) return;
  int indices[kColumnCount];
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    indices[i] = get_readings_field_index(header, kColumns[i].name);
  }
  const std::size_t limit = fields_to_keep(indices);
  std::int32_t last[kColumnCount];
  std::fill(std::begin(last), std::end(last), -1);
  std::vector<std::string_view> fields;
  std::string_view field;
  std::string_view text;
  // Lines of one set mostly follow each other.
  std::vector<std::uint32_t>* own_lines = nullptr;
  std::int32_t own_set = 0;
  std::string* outer = platform::console_capture(&batch->messages);
  while (next_readings_line(&lines, &text)) {
    auto line_no = static_cast<std::int32_t>(batch->lines.size());
    EnvReadings::Line& line = batch->lines.emplace_back();
    split_fields(text, limit, &fields);
    for (std::size_t i = 0; i < kColumnCount; ++i) {
      if (readings_field(fields, indices[i], &field) < 0) {
        platform::console_printf(kColumns[i].message, kConverter, kColumns[i].code);
      } else {
        store_env_field(i, field, fahrenheit, batch, &line);
        last[i] = line_no;
      }
      line.source[i] = last[i];
    }
    std::int32_t set_source = line.source[0];
    if (set_source < 0) {
      batch->before_first_set.push_back(static_cast<std::uint32_t>(line_no));
      continue;
    }
    std::int32_t set = batch->lines[static_cast<std::size_t>(set_source)].set_no;
    if (own_lines == nullptr || own_set != set) {
      own_set = set;
      own_lines = &batch->by_set[set];
    }
    own_lines->push_back(static_cast<std::uint32_t>(line_no));
  }
  platform::console_capture(outer);
}

// The value of `column` at `line`: its own or an earlier line's, or the
// one carried into the pass.
std::string_view env_text(const EnvReadings& batch, const EnvReadings::Line& line,
                          std::size_t column, const std::string& carried) {
  std::int32_t source = line.source[column];
  if (source < 0) return carried;
  const EnvReadings::Text& t = batch.lines[static_cast<std::size_t>(source)].text[column];
  return std::string_view(batch.arena).substr(t.offset, t.size);
}

void write_env_reading(Document* doc, const EnvReadings& batch,
                       const EnvReadings::Line& line, const LineValues& carried) {
  std::int32_t index = line.source[1] < 0
                           ? carried.index
                           : batch.lines[static_cast<std::size_t>(line.source[1])].index;
  doc_write_raw(doc, "<reading index=\"");
  doc_write_number(doc, index);
  doc_write_raw(doc, "\">\r\n");
  doc_element(doc, "date_time", env_text(batch, line, 2, carried.time));
  doc_element(doc, "t_air", env_text(batch, line, 3, carried.air));
  doc_element(doc, "t_surface", env_text(batch, line, 4, carried.surface));
  doc_element(doc, "t_dew", env_text(batch, line, 6, carried.dew));
  doc_element(doc, "delta_t", env_text(batch, line, 7, carried.difference));
  doc_element(doc, "relative_humidity", env_text(batch, line, 5, carried.humidity));
  doc_write_raw(doc, "</reading>\r\n");
}

// Writes the readings of one set, then leaves in *values what the last line
// of the batch leaves, as a pass over every line would.
void write_env_readings(Document* doc, const EnvReadings& batch, std::int32_t set_no,
                        LineValues* values) {
  platform::console_write(batch.messages);
  if (batch.lines.empty()) return;
  if (values->set_no == set_no) {
    for (std::uint32_t i : batch.before_first_set) {
      write_env_reading(doc, batch, batch.lines[i], *values);
    }
  }
  auto own = batch.by_set.find(set_no);
  if (own != batch.by_set.end()) {
    for (std::uint32_t i : own->second) {
      write_env_reading(doc, batch, batch.lines[i], *values);
    }
  }
  const EnvReadings::Line& last = batch.lines.back();
  if (last.source[0] >= 0) values->set_no = batch.lines[static_cast<std::size_t>(last.source[0])].set_no;
  if (last.source[1] >= 0) values->index = batch.lines[static_cast<std::size_t>(last.source[1])].index;
  std::string* texts[kColumnCount] = {nullptr,           nullptr,        &values->time,
                                      &values->air,      &values->surface, &values->humidity,
                                      &values->dew,      &values->difference};
  for (std::size_t c = 2; c < kColumnCount; ++c) {
    if (last.source[c] >= 0) texts[c]->assign(env_text(batch, last, c, *texts[c]));
  }
}

void write_env_set(const BatchContext& ctx, std::int32_t set_no, EnvRun* run,
                   EnvReadings* batch) {
  Document* doc = ctx.doc;
  const char* header = ctx.texts->header.c_str();
  std::string* field = ctx.field;

  ensure_gauge_elements(ctx);
  doc_write(doc, "<batch>\n");
  doc_write(doc, "<batch_type>humidity</batch_type>\n");
  if (parse_header_data(field, header, "units") >= 0) {
    doc_write(doc, "<t_unit>deg c</t_unit>\n");
    run->units = *field;
  }
  doc_element(doc, "batch_name", make_batch_name(ctx.folder_name));
  parse_header_data(field, header, "cal_name");
  doc_element(doc, "adjustment", *field);
  parse_header_data(field, header, "timestamp");
  doc_element(doc, "date_time", *field);
  doc_write(doc, "<probe_type>HTX</probe_type>\n");
  parse_header_data(field, header, "probeSN");
  doc_element(doc, "probe_sn", *field);
  // The count lookup leaves the batch status alone, so a set without a count
  // line does not hold back the later sets.
  parse_statistics_data(ctx.texts->statistics.c_str(), field, "count", set_no);
  doc_element(doc, "lnumber_readings", *field);
  doc_write(doc, "<lnumber_coatings>1</lnumber_coatings>\n");
  doc_write(doc, "<readings>\n");
  // The units are the batch's own, so the readings are read once per batch,
  // by the first set's pass.
  bool fahrenheit = !run->units.empty() && run->units[0] == 'F';
  if (!batch->scanned) {
    scan_env_readings(ctx.texts->readings, fahrenheit, batch);
    batch->scanned = true;
  }
  write_env_readings(doc, *batch, set_no, &run->line);
  doc_write(doc, "</readings>\n");
  doc_write(doc, "</batch>\n");
}

// One batch element per set of the batch.
void write_env_batch(const BatchContext& ctx, EnvRun* run) {
  std::vector<std::int32_t> sets;
  *ctx.batch_status = list_batch_sets(kConverter, ctx.texts->statistics.c_str(), &sets);
  if (*ctx.batch_status < 0) return;
  EnvReadings batch;
  for (std::int32_t set_no : sets) write_env_set(ctx, set_no, run, &batch);
}

}  // namespace

int processENV(const platform::Path& root) {
  EnvRun run;
  return run_converter(root, kFamily, [&run](const BatchContext& ctx) {
    write_env_batch(ctx, &run);
  });
}

}  // namespace g2x
