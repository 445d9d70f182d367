// The program's run: echo the arguments, then the four converters in order.
#ifndef GAUGE2XML_DRIVER_DRIVER_H_
#define GAUGE2XML_DRIVER_DRIVER_H_

#include "platform/platform.h"

namespace g2x {

/// Prints the program path and the first argument in brackets, then runs
/// every converter on the first argument. Returns 0, or -1 without one.
int run_program(int argc, const platform::PathChar* const* argv);

}  // namespace g2x

#endif  // GAUGE2XML_DRIVER_DRIVER_H_
