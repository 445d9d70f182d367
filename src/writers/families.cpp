/*
 * Holds the constant table that sets the gauge families apart: codes, document name, fixed lines,
 * probe test and writer factory. A writer picks its codes by position, so the order inside values
 * matters: the environmental writer reads 2371 for Ta, 2387 for Ts, 2403 for RH, 2413 for Td and
 * 2429 for Ts-Td. The other families give one value code, and their remaining four stay 0. The
 * environmental entry has no PA2 pass, which std::nullopt states, since 0 would still count as a
 * code.
 */
#include "writers/families.h"

#include "reader/probes.h"
#include "writers/family_writers.h"

namespace g2x {
namespace {

// Fixed text, not a count of the readings found; the line feed belongs to it because
// write_gauge_elements adds none.
constexpr std::string_view kNoReadings = "<total_readings>0</total_readings>\n";
constexpr std::string_view kFiveReadings = "<total_readings>5</total_readings>\n";

// The families in converter order.
constexpr Family kFamilies[] = {
    {
        .codes = {.name = "process4172", .scan = 1006, .header_open = 1087, .header_size = 1095,
                  .readings_size = 1136, .statistics_size = 1220},
        .file_name = "download.4172.xml",
        .protocol_line = "<protocol>4172QX51 1.10</protocol>\n",
        .total_readings_line = kNoReadings,
        .echo_statistics = false,
        .readings = {.set_no = 1638, .index = 1653, .timestamp = 1664, .values = {1676}},
        .pa2_pass = 1769,
        .accepts = is_4172_probe,
        .make_writer = make_coating_writer,
    },
    {
        .codes = {.name = "processENV", .scan = 1931, .header_open = 2013, .header_size = 2021,
                  .readings_size = 2062, .statistics_size = 2111},
        .file_name = "download.env.xml",
        .protocol_line = "<protocol>ENVQX51 1.10</protocol>\n",
        .total_readings_line = kFiveReadings,
        .echo_statistics = true,
        .readings = {.set_no = 2339, .index = 2349, .timestamp = 2360,
                     .values = {2371, 2387, 2403, 2413, 2429}},
        .pa2_pass = std::nullopt,
        .accepts = is_env_probe,
        .make_writer = make_environmental_writer,
    },
    {
        .codes = {.name = "processWAL", .scan = 2569, .header_open = 2650, .header_size = 2658,
                  .readings_size = 2699, .statistics_size = 2783},
        .file_name = "download.wal.xml",
        .protocol_line = "<protocol>WAL QX51 1.10</protocol>\n",
        .total_readings_line = kNoReadings,
        .echo_statistics = false,
        .readings = {.set_no = 3097, .index = 3112, .timestamp = 3126, .values = {3138}},
        .pa2_pass = 3244,
        .accepts = is_wal_probe,
        .make_writer = make_wal_writer,
    },
    {
        .codes = {.name = "process381", .scan = 3404, .header_open = 3485, .header_size = 3493,
                  .readings_size = 3534, .statistics_size = 3618},
        .file_name = "download.381.xml",
        .protocol_line = "<protocol>381 QX51 1.10</protocol>\n",
        .total_readings_line = kNoReadings,
        .echo_statistics = false,
        .readings = {.set_no = 3938, .index = 3944, .timestamp = 3955, .values = {3968}},
        .pa2_pass = 4055,
        .accepts = is_381_probe,
        .make_writer = make_multilayer_writer,
    },
};

}  // namespace

// The span points into a constant array with static storage, so entries may be held by reference
// for the whole run, as the environmental writer does with its family. Table order is the order
// callers see.
std::span<const Family> families() { return kFamilies; }

}  // namespace g2x
