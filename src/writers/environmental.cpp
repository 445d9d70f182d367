#include "reader/probes.h"
#include "writers/converters.h"
#include "writers/document.h"

namespace g2x {
namespace {

const Family kFamily = {
    {"processENV", 1931, 2013, 2021, 2062, 2111},
    "download.env.xml",
    "<protocol>ENVQX51 1.10</protocol>\n",
    "<total_readings>5</total_readings>\n",
    0,
    true,
    is_env_probe,
};

}  // namespace

int processENV(const platform::Path& root) {
  return run_converter(root, kFamily, [](const BatchContext&) {});
}

}  // namespace g2x
