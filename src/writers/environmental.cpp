#include <cstdint>
#include <iterator>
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

std::string to_celsius(std::string_view text, bool difference) {
  return format_f(fahrenheit_to_celsius(read_float(text), difference));
}

// Stores one found field into the line values, converting temperatures
// when the batch was recorded in Fahrenheit.
void store_env_field(Column column, std::string_view field, bool fahrenheit,
                     LineValues* line) {
  switch (column) {
    case Column::kSetNo:
      line->set_no = read_int(field);
      break;
    case Column::kIndex:
      // Wraps like the two's-complement subtraction instead of overflowing.
      line->index = static_cast<std::int32_t>(
          static_cast<std::uint32_t>(read_int(field)) - 1u);
      break;
    case Column::kTime:
      line->time.assign(field);
      convert_timestamp(&line->time);
      break;
    case Column::kAir:
      line->air = fahrenheit ? to_celsius(field, false) : std::string(field);
      break;
    case Column::kSurface:
      line->surface = fahrenheit ? to_celsius(field, false) : std::string(field);
      break;
    case Column::kHumidity:
      line->humidity.assign(field);
      break;
    case Column::kDew:
      line->dew = fahrenheit ? to_celsius(field, false) : std::string(field);
      break;
    case Column::kDifference:
      line->difference = fahrenheit ? to_celsius(field, true) : std::string(field);
      break;
  }
}

// Reads the eight fields of one readings line into the line values; a field
// that cannot be read is reported and leaves its value as it was.
void read_env_line(std::string_view line, const int (&indices)[kColumnCount],
                   bool fahrenheit, std::string* field, LineValues* values) {
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    if (parse_readings_record(line, indices[i], field) < 0) {
      platform::console_printf(kColumns[i].message, kConverter, kColumns[i].code);
      continue;
    }
    store_env_field(kColumns[i].column, *field, fahrenheit, values);
  }
}

void write_env_reading(Document* doc, const LineValues& line) {
  doc_write(doc, "<reading index=\"" + std::to_string(line.index) + "\">\n");
  doc_element(doc, "date_time", line.time);
  doc_element(doc, "t_air", line.air);
  doc_element(doc, "t_surface", line.surface);
  doc_element(doc, "t_dew", line.dew);
  doc_element(doc, "delta_t", line.difference);
  doc_element(doc, "relative_humidity", line.humidity);
  doc_write(doc, "</reading>\n");
}

// Walks every readings line and writes those of set `set_no`.
void write_env_readings(Document* doc, const std::string& readings,
                        std::int32_t set_no, bool fahrenheit, LineValues* values) {
  Tokenizer lines{readings, '\n'};
  std::string_view header;
  if (!lines.next(&header)) return;
  int indices[kColumnCount];
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    indices[i] = get_readings_field_index(header, kColumns[i].name);
  }
  std::string field;
  std::string_view line;
  while (lines.next(&line)) {
    read_env_line(line, indices, fahrenheit, &field, values);
    if (values->set_no == set_no) write_env_reading(doc, *values);
  }
}

void write_env_set(const BatchContext& ctx, std::int32_t set_no, EnvRun* run) {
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
  bool fahrenheit = !run->units.empty() && run->units[0] == 'F';
  write_env_readings(doc, ctx.texts->readings, set_no, fahrenheit, &run->line);
  doc_write(doc, "</readings>\n");
  doc_write(doc, "</batch>\n");
}

// One batch element per set of the batch.
void write_env_batch(const BatchContext& ctx, EnvRun* run) {
  std::vector<std::int32_t> sets;
  *ctx.batch_status = list_batch_sets(kConverter, ctx.texts->statistics.c_str(), &sets);
  if (*ctx.batch_status < 0) return;
  for (std::int32_t set_no : sets) write_env_set(ctx, set_no, run);
}

}  // namespace

int processENV(const platform::Path& root) {
  EnvRun run;
  return run_converter(root, kFamily, [&run](const BatchContext& ctx) {
    write_env_batch(ctx, &run);
  });
}

}  // namespace g2x
