// The command line: options, the root folder, and what is left over.
#ifndef GAUGE2XML_DRIVER_COMMAND_LINE_H_
#define GAUGE2XML_DRIVER_COMMAND_LINE_H_

#include <cstddef>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace g2x {

/// What the command line asks for.
enum class Request {
  kConvert,     // convert the root (none given: the usage hint)
  kHelp,        // --help, -h or /?
  kVersion,     // --version
  kUsageError,  // an unknown option or an option without its value
};

/// A command line read by read_command_line. The texts point into the
/// argument list it was read from, which outlives it.
struct CommandLine {
  Request request = Request::kConvert;
  const platform::PathChar* root = nullptr;  // the first argument that is no option
  std::size_t extra_arguments = 0;           // further arguments, ignored
  std::optional<platform::Path> output;      // --output DIR
  bool quiet = false;                        // --quiet: no summary, no warnings
  bool strict = false;                       // --strict: status 1 on any failure
  std::string problem;                       // for a usage error: what was wrong
};

/// Reads the arguments after the program path. Options may stand anywhere
/// before "--", after which every argument is a folder; a lone "-" is a
/// folder too.
CommandLine read_command_line(int argc, const platform::PathChar* const* argv);

}  // namespace g2x

#endif  // GAUGE2XML_DRIVER_COMMAND_LINE_H_
