/*
 * Checks how a command line is parsed into a request, a root folder, options and a problem text. A
 * helper turns plain strings into the argument array a program's entry point receives, parses it
 * and returns the result with a root that outlives the array. One test runs a table of argument
 * lists through it and compares the parsed fields; the other pins the wording of two problems.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace g2x {
namespace {

// The arguments after the program path, as the system hands them over.
CommandLine read(const std::vector<std::string>& arguments) {
  std::vector<platform::Path> paths{platform::path_from_ascii("gauge2xml")};
  for (const std::string& argument : arguments) paths.push_back(platform::path_from_ascii(argument));
  // Pointers are taken only once `paths` is full: a later push_back could move the strings and
  // leave earlier pointers dangling.
  std::vector<const platform::PathChar*> argv;
  for (const platform::Path& path : paths) argv.push_back(path.c_str());
  // The closing null is not counted: {"dl"} gives a count of 2 and an array of three pointers.
  argv.push_back(nullptr);
  CommandLine line = read_command_line(static_cast<int>(paths.size()), argv.data());
  // The root points into `paths`: keep a copy the caller can look at.
  static platform::Path root;
  // "(none)" keeps a root never given apart from one given as "". The next call overwrites this
  // copy, so a result's root must be looked at before then.
  root = line.root ? platform::Path(line.root) : platform::path_from_ascii("(none)");
  line.root = root.c_str();
  return line;
}

TEST(CommandLine, ReadsOptionsAnywhereBeforeTheEndOfOptions) {
  struct Case {
    std::vector<std::string> arguments;
    Request request;
    std::string root;
    // Folders after the first, which alone becomes the root: "--", "--help", "-q" gives root
    // "--help" and 1 extra.
    std::size_t extra;
    std::string output;  // empty: none
    bool quiet;
    bool strict;
  };
  const Case cases[] = {
      {{"dl"}, Request::kConvert, "dl", 0, "", false, false},
      {{}, Request::kConvert, "(none)", 0, "", false, false},
      {{""}, Request::kConvert, "", 0, "", false, false},
      {{"C:\\Gauge", "Data\\Download"}, Request::kConvert, "C:\\Gauge", 1, "", false, false},
      {{"--strict", "dl", "-q"}, Request::kConvert, "dl", 0, "", true, true},
      {{"--quiet", "--output", "out dir", "dl"}, Request::kConvert, "dl", 0, "out dir", true, false},
      {{"-o", "out", "dl"}, Request::kConvert, "dl", 0, "out", false, false},
      {{"--output=out", "dl"}, Request::kConvert, "dl", 0, "out", false, false},
      {{"-oout", "dl"}, Request::kConvert, "dl", 0, "out", false, false},
      // After "--" every argument is a folder; a lone "-" is one anyway.
      {{"--", "--help", "-q"}, Request::kConvert, "--help", 1, "", false, false},
      {{"-"}, Request::kConvert, "-", 0, "", false, false},
      {{"dl", "--", "--strict"}, Request::kConvert, "dl", 1, "", false, false},
      {{"--help"}, Request::kHelp, "(none)", 0, "", false, false},
      {{"dl", "/?"}, Request::kHelp, "dl", 0, "", false, false},
      {{"-h", "--bogus"}, Request::kHelp, "(none)", 0, "", false, false},
      {{"--version"}, Request::kVersion, "(none)", 0, "", false, false},
      {{"--bogus", "dl"}, Request::kUsageError, "dl", 0, "", false, false},
      {{"-x"}, Request::kUsageError, "(none)", 0, "", false, false},
      {{"dl", "-o"}, Request::kUsageError, "dl", 0, "", false, false},
      {{"dl", "--output="}, Request::kUsageError, "dl", 0, "", false, false},
      {{"--output", "", "dl"}, Request::kUsageError, "dl", 0, "", false, false},
  };
  for (const Case& c : cases) {
    std::string name;
    // Brackets keep empty arguments visible in a failure: [--output][][dl].
    for (const std::string& argument : c.arguments) name += "[" + argument + "]";
    const CommandLine line = read(c.arguments);
    EXPECT_EQ(line.request, c.request) << name;
    EXPECT_EQ(platform::Path(line.root), platform::path_from_ascii(c.root)) << name;
    EXPECT_EQ(line.extra_arguments, c.extra) << name;
    EXPECT_EQ(line.output.value_or(platform::Path()), platform::path_from_ascii(c.output)) << name;
    EXPECT_EQ(line.quiet, c.quiet) << name;
    EXPECT_EQ(line.strict, c.strict) << name;
    // A problem is told exactly when the request is a usage error, so "-h" before "--bogus" must
    // leave it empty.
    EXPECT_EQ(line.problem.empty(), c.request != Request::kUsageError) << name;
  }
}

TEST(CommandLine, TellsTheFirstProblem) {
  // Both arguments are wrong here, as no folder follows "-o"; the earlier one is told.
  EXPECT_EQ(read({"--bogus", "-o"}).problem, "unknown option '--bogus'");
  EXPECT_EQ(read({"dl", "-o"}).problem, "a folder must follow '-o'");
}

}  // namespace
}  // namespace g2x
