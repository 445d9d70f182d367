// The program's run: echo the arguments, then the converters of every
// family, side by side where the machine has the cores.
#ifndef GAUGE2XML_DRIVER_DRIVER_H_
#define GAUGE2XML_DRIVER_DRIVER_H_

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "writers/converter_run.h"

namespace g2x {

/// How many workers render beside the thread that writes: one fewer than
/// the processors the process may use.
std::size_t pool_workers();

/// Runs every family's converter on `root` in `files`, writing the
/// documents into `data_folder`, with `workers` threads rendering beside
/// this one (none: everything on this thread). The console and the
/// documents are the same however many, also where the process runs short
/// of memory, descriptors or space. Returns each converter's report, in
/// family order.
std::vector<ConverterReport> run_converters(platform::Console& console,
                                            platform::FileSystem& files,
                                            const platform::Path& root,
                                            const std::optional<platform::Path>& data_folder,
                                            std::size_t workers);

/// With "--help", "-h" or "/?" prints the usage text, with "--version" the
/// version, and returns 0 without touching a document; an unknown option
/// is a usage error (a hint on `hints`, -1). Otherwise prints the program
/// path and the root (the first argument that is no option) in brackets,
/// then runs every converter on the root, a folder in `files`, writing the
/// documents into the --output folder or `data_folder` (none: each
/// converter reports that its document cannot be opened); the console
/// shows each converter's output whole, in family order. Warnings and the
/// closing summary go to `hints` (not with --quiet). Returns 0, or -1
/// without a root, after a one-line hint on `hints`; with --strict 1 when
/// a converter failed or the root held no batch folder.
int run_program(platform::Console& console, platform::Console& hints,
                platform::FileSystem& files, const std::optional<platform::Path>& data_folder,
                int argc, const platform::PathChar* const* argv);

}  // namespace g2x

#endif  // GAUGE2XML_DRIVER_DRIVER_H_
