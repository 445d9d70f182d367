#include "reader/probes.h"
#include "writers/converters.h"
#include "writers/document.h"

namespace g2x {
namespace {

const Family kFamily = {
    {"process381", 3404, 3485, 3493, 3534, 3618},
    "download.381.xml",
    "<protocol>381 QX51 1.10</protocol>\n",
    "<total_readings>0</total_readings>\n",
    4055,
    false,
    is_381_probe,
};

}  // namespace

int process381(const platform::Path& root) {
  return run_converter(root, kFamily, [](const BatchContext&) {});
}

}  // namespace g2x
