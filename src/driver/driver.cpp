#include "driver/driver.h"

#include <cstddef>
#include <new>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "driver/converter_lanes.h"
#include "driver/summary.h"
#include "driver/usage.h"
#include "text/messages.h"
#include "text/paths.h"
#include "writers/converter_run.h"
#include "writers/families.h"
#include "writers/folder_window.h"
#include "writers/work_pool.h"

namespace g2x {
namespace {

// A worker's stack: what rendering a piece or a batch uses, many times
// over. The default would reserve 8 MiB of address space per thread.
#ifdef G2X_SANITIZE
constexpr std::size_t kWorkerStack = std::size_t{4} << 20;
#else
constexpr std::size_t kWorkerStack = std::size_t{512} << 10;
#endif

// "[argument]", or "[(null)]" for none.
void echo_argument(platform::Console& console, const platform::PathChar* argument) {
  messages::write_echo(console,
                       argument == nullptr ? messages::kNoArgument : narrow_path(argument));
}

// Runs `say`, which writes to the hints; a run short of memory leaves it out,
// as the summary and warnings are no part of the console or the documents.
template <typename Say>
void tell(const Say& say) {
  try {
    say();
  } catch (const std::bad_alloc&) {
    // nothing more can be said
  }
}

}  // namespace

std::vector<ConverterReport> run_converters(platform::Console& console,
                                            platform::FileSystem& files,
                                            const platform::Path& root,
                                            const std::optional<platform::Path>& data_folder,
                                            std::size_t workers) {
  std::unique_ptr<WorkPool> pool;
  if (workers > 0) {
    pool = std::make_unique<WorkPool>(workers, kWorkerStack);
    if (pool->workers() == 0) pool.reset();  // no thread could start
  }
  return run_converter_lanes(console, files, root, data_folder, families(), std::move(pool),
                             FolderWindow::kBudget);
}

std::size_t pool_workers() { return platform::usable_cores() - 1; }

int run_program(platform::Console& console, platform::Console& hints,
                platform::FileSystem& files, const std::optional<platform::Path>& data_folder,
                int argc, const platform::PathChar* const* argv) {
  const CommandLine line = read_command_line(argc, argv);
  switch (line.request) {
    case Request::kHelp:
      console.write(usage_text());
      return 0;
    case Request::kVersion:
      console.write(version_text());
      return 0;
    case Request::kUsageError:
      tell([&] { hints.write("gauge2xml: " + line.problem + "\n"); });
      hints.write(messages::kUsageHint);
      return -1;
    case Request::kConvert:
      break;
  }
  echo_argument(console, argc > 0 ? argv[0] : nullptr);
  echo_argument(console, line.root);
  if (line.root == nullptr) {
    hints.write(messages::kUsageHint);
    return -1;
  }
  const platform::Path root(line.root);
  const std::optional<platform::Path> folder = line.output ? line.output : data_folder;
  if (!line.quiet && line.extra_arguments > 0) {
    console.flush();  // the warning follows the lines before it
    tell([&] {
      warn_extra_arguments(hints, platform::display_path(root), line.extra_arguments);
    });
  }
  const std::vector<ConverterReport> reports =
      run_converters(console, files, root, folder, pool_workers());
  if (!line.quiet) {
    console.flush();
    tell([&] {
      std::optional<std::string> shown;
      if (folder) shown = platform::display_path(files.full_path(*folder));
      write_summary(hints, families(), reports, platform::display_path(root), shown);
    });
  }
  if (line.strict && (any_converter_failed(reports) || root_held_no_batch(reports))) return 1;
  return 0;
}

}  // namespace g2x
