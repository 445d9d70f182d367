#include "reader/probes.h"
#include "writers/converters.h"
#include "writers/document.h"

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

}  // namespace

int processWAL(const platform::Path& root) {
  return run_converter(root, kFamily, [](const BatchContext&) {});
}

}  // namespace g2x
