#include "writers/families.h"

#include "reader/probes.h"
#include "writers/family_writers.h"

namespace g2x {
namespace {

constexpr std::string_view kNoReadings = "<total_readings>0</total_readings>\n";
constexpr std::string_view kFiveReadings = "<total_readings>5</total_readings>\n";

// One line per family, in converter order. The codes are those of the scan,
// the header's opening, and the sizes of header, readings and statistics.
// The environmental converter echoes every batch's statistics.
// clang-format off
constexpr Family kFamilies[] = {
  {{"process4172", 1006, 1087, 1095, 1136, 1220}, "download.4172.xml", "<protocol>4172QX51 1.10</protocol>\n", kNoReadings,   false, is_4172_probe, make_coating_writer},
  {{"processENV",  1931, 2013, 2021, 2062, 2111}, "download.env.xml",  "<protocol>ENVQX51 1.10</protocol>\n",  kFiveReadings, true,  is_env_probe,  make_environmental_writer},
  {{"processWAL",  2569, 2650, 2658, 2699, 2783}, "download.wal.xml",  "<protocol>WAL QX51 1.10</protocol>\n", kNoReadings,   false, is_wal_probe,  make_wal_writer},
  {{"process381",  3404, 3485, 3493, 3534, 3618}, "download.381.xml",  "<protocol>381 QX51 1.10</protocol>\n", kNoReadings,   false, is_381_probe,  make_multilayer_writer},
};
// clang-format on

}  // namespace

std::span<const Family> families() { return kFamilies; }

}  // namespace g2x
