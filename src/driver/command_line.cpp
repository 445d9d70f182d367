/*
 * Turns the argument list into a CommandLine in one pass from left to right. Each argument before
 * "--" is either an option, handed to read_option, or a folder: the first folder becomes the root
 * and later ones are only counted. Errors don't stop the pass, so a help or version option further
 * on still replaces an earlier usage error.
 */
#include "driver/command_line.h"

#include <string_view>
#include <utility>


namespace g2x {
namespace {

using platform::Path;
using platform::PathChar;

bool is(const Path& argument, std::string_view ascii) {
  return argument == platform::path_from_ascii(ascii);
}

bool starts_with(const Path& argument, std::string_view ascii) {
  return argument.compare(0, ascii.size(), platform::path_from_ascii(ascii)) == 0;
}

void usage_error(CommandLine& line, std::string_view what, const Path& argument) {
  if (line.request == Request::kUsageError) return;  // the first one is told
  line.request = Request::kUsageError;
  line.problem = std::string(what) + " '" + platform::display_path(argument) + "'";
}

// Reads the option at argv[i]; returns the index of the last argument it took.
int read_option(CommandLine& line, int argc, const PathChar* const* argv, int i) {
  const Path option = argv[i];
  if (is(option, "--help") || is(option, "-h") || is(option, "/?")) {
    line.request = Request::kHelp;
  } else if (is(option, "--version")) {
    line.request = Request::kVersion;
  } else if (is(option, "--quiet") || is(option, "-q")) {
    line.quiet = true;
  } else if (is(option, "--strict")) {
    line.strict = true;
  } else if (is(option, "--output") || is(option, "-o")) {
    if (i + 1 >= argc || argv[i + 1] == nullptr) {
      usage_error(line, "a folder must follow", option);
      return i;
    }
    // An empty value is an error but still consumed, so it is not read again as the root.
    if (argv[i + 1][0] == 0) {
      usage_error(line, "a folder must follow", option);
    } else {
      // Whatever follows is taken, even "--" or another option; a repeated option replaces the
      // earlier folder.
      line.output = Path(argv[i + 1]);
    }
    return i + 1;
  } else if (starts_with(option, "--output=") || starts_with(option, "-o")) {
    // The folder joined to the option: --output=DIR or -oDIR.
    Path folder = option.substr(option[1] == 'o' ? 2 : 9);
    // Only a bare "--output=" gets here empty, as a bare "-o" matched the branch above.
    if (folder.empty()) {
      usage_error(line, "a folder must follow", option);
    } else {
      line.output = std::move(folder);
    }
  } else {
    usage_error(line, "unknown option", option);
  }
  return i;
}

bool is_option(const PathChar* argument) {
  // Only the exact "/?" counts, so absolute paths such as "/data" stay folders.
  return (argument[0] == '-' && argument[1] != 0) ||
         (argument[0] == '/' && argument[1] == '?' && argument[2] == 0);
}

}  // namespace

CommandLine read_command_line(int argc, const PathChar* const* argv) {
  CommandLine line;
  bool options_ended = false;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const PathChar* argument = argv[i];
    if (!options_ended && is(argument, "--")) {
      options_ended = true;
    } else if (!options_ended && is_option(argument)) {
      // For "-o out in", i goes from 1 to 2 here and the loop steps on to "in".
      i = read_option(line, argc, argv, i);
      // Help and version answer whatever else is wrong; the first error is kept.
      if (line.request != Request::kConvert && line.request != Request::kUsageError) break;
    } else if (line.root == nullptr) {
      line.root = argument;
    } else {
      ++line.extra_arguments;
    }
  }
  return line;
}

}  // namespace g2x
