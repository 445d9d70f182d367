#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "reader/header.h"
#include "reader/probes.h"
#include "reader/tables.h"
#include "writers/batch_common.h"
#include "writers/converters.h"
#include "writers/document.h"
#include "writers/thickness.h"

namespace g2x {
namespace {

const Family kFamily = {
    {"processWAL", 2569, 2650, 2658, 2699, 2783},
    "download.wal.xml",
    "<protocol>WAL QX51 1.10</protocol>\n",
    "<total_readings>0</total_readings>\n",
    3244,
    false,
    is_wal_probe,
};

const ReadingsPass kReadingsPass = {
    "processWAL", 3097, 3112, 3126, 3138, true, true, " coating=\"0\"",
};

// State that lives for one document, across its batches.
struct WalRun {
  batch_kind kind = batch_kind::none;
  std::string units;
  ReadingState reading;
  ThicknessReadings batch_readings;  // of the batch being written
};

// Only the two full probe codes name a probe model; a bare prefix names none.
std::string_view wal_probe_model(std::string_view probe_type) {
  if (probe_type == "WAL-C") return "STD";
  if (probe_type == "WAL-M") return "ME";
  return "";
}

void write_wal_batch_element(const BatchContext& ctx, WalRun* run, int flat,
                             std::int32_t set_number) {
  Document* doc = ctx.doc;
  const char* header = ctx.texts->header.c_str();
  doc_write(doc, "<batch>\n<batch_type>thickness</batch_type>\n");
  // The readings are converted to mils, whatever the header's unit.
  if (parse_header_data(ctx.field, header, "units") == 0) {
    run->units = *ctx.field;
    doc_write(doc, "<unit>mils</unit>\n");
  } else {
    platform::console_printf("parse_header_data() error\n");
  }
  const SetNames names = make_set_names(ctx.folder_name, flat, set_number);
  doc_element(doc, "batch_name", names.batch_name);
  write_header_value(ctx, "adjustment", "cal_name");
  write_header_value(ctx, "date_time", "timestamp");
  parse_header_data(ctx.field, header, "probeType");
  doc_element(doc, "probe_type", wal_probe_model(*ctx.field));
  write_header_value(ctx, "probe_sn", "probeSN");
  doc_write(doc, "<substrate></substrate>\n<coating></coating>\n");
  write_statistics_value(ctx, "lnumber_readings", "count", set_number);
  doc_write(doc,
            "<lnumber_coatings>1</lnumber_coatings>\n"
            "<PA2>no</PA2>\n<pspc>no</pspc>\n");
  write_root_batch(doc, flat, set_number, names);
  doc_write(doc, "<readings>\n");
  write_thickness_readings(doc, kReadingsPass, header,
                           ctx.texts->readings.c_str(), run->units, set_number,
                           &run->batch_readings, &run->reading);
  doc_write(doc, "</readings>\n</batch>\n");
}

void write_wal_batch(const BatchContext& ctx, WalRun* run) {
  run->batch_readings = ThicknessReadings();
  const int flat = classify_batch(kFamily.codes.name, *ctx.texts, ctx.field,
                                  false, &run->kind);
  std::vector<std::int32_t> sets;
  // Only the set listing gates the sets: nothing a readings pass meets can
  // drop the later sets of the batch.
  *ctx.batch_status =
      list_batch_sets(kFamily.codes.name, ctx.texts->statistics.c_str(), &sets);
  for (std::int32_t set_number : sets) {
    if (*ctx.batch_status < 0 || run->kind == batch_kind::none) continue;
    ensure_gauge_elements(ctx);
    write_wal_batch_element(ctx, run, flat, set_number);
  }
}

}  // namespace

int processWAL(const platform::Path& root) {
  WalRun run;
  return run_converter(root, kFamily, [&run](const BatchContext& ctx) {
    write_wal_batch(ctx, &run);
  });
}

}  // namespace g2x
