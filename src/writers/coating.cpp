#include "reader/probes.h"
#include "writers/converters.h"
#include "writers/document.h"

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

}  // namespace

int process4172(const platform::Path& root) {
  return run_converter(root, kFamily, [](const BatchContext&) {});
}

}  // namespace g2x
