#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reader/header.h"
#include "reader/probes.h"
#include "reader/tables.h"
#include "writers/batch_common.h"
#include "writers/converters.h"
#include "writers/document.h"
#include "writers/pa2.h"
#include "writers/thickness.h"

namespace g2x {
namespace {

const Family kFamily = {
    {"process4172", 1006, 1087, 1095, 1136, 1220},
    "download.4172.xml",
    "<protocol>4172QX51 1.10</protocol>\n",
    "<total_readings>0</total_readings>\n",
    1769,
    false,
    is_4172_probe,
};

const ReadingsPass kReadingsPass = {
    "process4172", 1638, 1653, 1664, 1676, false, false, "",
};

// State that lives for one document, across its batches.
struct CoatingRun {
  batch_kind kind = batch_kind::none;
  bool pa2_written = false;
  std::string units;
  ReadingState reading;
  ThicknessReadings batch_readings;  // of the batch being written
};

void write_header_element(const BatchContext& ctx, const char* tag,
                          const char* key) {
  parse_header_data(ctx.field, ctx.texts->header.c_str(), key);
  doc_element(ctx.doc, tag, *ctx.field);
}

void write_statistics_element(const BatchContext& ctx, const char* tag,
                              const char* column, std::int32_t set_number) {
  parse_statistics_data(ctx.texts->statistics.c_str(), ctx.field, column,
                        set_number);
  doc_element(ctx.doc, tag, *ctx.field);
}

void write_coating_batch_element(const BatchContext& ctx, CoatingRun* run,
                                 int flat, std::int32_t set_number) {
  Document* doc = ctx.doc;
  const char* header = ctx.texts->header.c_str();
  doc_write(doc, "<batch>\n<batch_type>thickness</batch_type>\n");
  if (parse_header_data(ctx.field, header, "units") == 0) {
    run->units = *ctx.field;
    doc_element(doc, "unit", run->units);
  } else {
    platform::console_printf("parse_header_data() error\n");
  }
  const SetNames names = make_set_names(ctx.folder_name, flat, set_number);
  doc_element(doc, "batch_name", names.batch_name);
  write_header_element(ctx, "adjustment", "cal_name");
  write_header_element(ctx, "date_time", "timestamp");
  write_header_element(ctx, "probe_type", "probeType");
  write_header_element(ctx, "probe_sn", "probeSN");
  doc_write(doc, "<substrate></substrate>\n<coating></coating>\n");
  write_statistics_element(ctx, "lnumber_readings", "count", set_number);
  write_statistics_element(ctx, "fmin", "min", set_number);
  write_statistics_element(ctx, "fmax", "max", set_number);
  write_statistics_element(ctx, "fmean", "mean", set_number);
  write_statistics_element(ctx, "fstddev", "stddev", set_number);
  doc_write(doc, run->kind == batch_kind::pa2 ? "<PA2>yes</PA2>\n"
                                              : "<PA2>no</PA2>\n");
  doc_write(doc, "<pspc>no</pspc>\n");
  write_root_batch(doc, flat, set_number, names);
  doc_write(doc, "<readings>\n");
  write_thickness_readings(doc, kReadingsPass, header,
                           ctx.texts->readings.c_str(), run->units, set_number,
                           &run->batch_readings, &run->reading);
  doc_write(doc, "</readings>\n</batch>\n");
}

void write_coating_batch(const BatchContext& ctx, CoatingRun* run) {
  run->batch_readings = ThicknessReadings();
  const int flat = classify_batch(kFamily.codes.name, *ctx.texts, ctx.field,
                                  true, &run->kind);
  std::vector<std::int32_t> sets;
  // Only the set listing gates the sets: nothing a readings pass meets can
  // drop the later sets of the batch.
  *ctx.batch_status =
      list_batch_sets(kFamily.codes.name, ctx.texts->statistics.c_str(), &sets);
  for (std::int32_t set_number : sets) {
    if (*ctx.batch_status < 0 || run->kind == batch_kind::none) continue;
    ensure_gauge_elements(ctx);
    if (run->kind == batch_kind::pa2 && !run->pa2_written) {
      write_pa2_block(ctx.doc, ctx.texts->header.c_str(), &run->units,
                      &run->pa2_written);
    }
    write_coating_batch_element(ctx, run, flat, set_number);
  }
}

}  // namespace

int process4172(const platform::Path& root) {
  CoatingRun run;
  return run_converter(root, kFamily, [&run](const BatchContext& ctx) {
    write_coating_batch(ctx, &run);
  });
}

}  // namespace g2x
