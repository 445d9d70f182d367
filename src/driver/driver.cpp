#include "driver/driver.h"

#include "reader/batch_folders.h"
#include "writers/converters.h"

namespace g2x {
namespace {

void echo_argument(const platform::PathChar* argument) {
  if (argument == nullptr) {
    platform::console_write("[(null)]\n");
    return;
  }
  platform::console_write("[");
  platform::console_write(narrow_path(argument));
  platform::console_write("]\n");
}

}  // namespace

int run_program(int argc, const platform::PathChar* const* argv) {
  echo_argument(argc > 0 ? argv[0] : nullptr);
  echo_argument(argc > 1 ? argv[1] : nullptr);
  if (argc <= 1) return -1;
  const platform::Path root(argv[1]);
  process4172(root);
  processENV(root);
  processWAL(root);
  process381(root);
  return 0;
}

}  // namespace g2x
