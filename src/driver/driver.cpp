#include "driver/driver.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/console_turns.h"
#include "driver/usage.h"
#include "reader/batch_folders.h"
#include "writers/converter_run.h"
#include "writers/families.h"

namespace g2x {
namespace {

// What a converter waiting for its console turn may hold.
constexpr std::size_t kHoldLimit = std::size_t{1} << 20;
// What the batch folders loaded for converters beside each other may take.
constexpr std::size_t kSharedLoadBudget = std::size_t{32} << 20;

void echo_argument(platform::Console& console, const platform::PathChar* argument) {
  if (argument == nullptr) {
    console.write("[(null)]\n");
    return;
  }
  console.write("[");
  console.write(narrow_path(argument));
  console.write("]\n");
}

// What a converter that runs out of memory prints before it ends.
constexpr std::string_view kAllocationFailure = "malloc() failure\n";
// The hint for a person who started the program without a folder.
constexpr std::string_view kNoFolderHint =
    "usage: gauge2xml <download folder>  (gauge2xml --help tells more)\n";

// Runs one converter. Running out of memory ends it as a failed load does:
// its temporary file is gone by the time the message is printed, the old
// document stays, and the other converters go on.
void run_guarded(platform::Console& console, platform::FileSystem& files,
                 const platform::Path& root, const std::optional<platform::Path>& data_folder,
                 const Family& family, BatchSource& source) {
  try {
    run_converter(console, files, root, data_folder, family, source);
  } catch (const std::bad_alloc&) {
    try {
      console.write(kAllocationFailure);
    } catch (const std::bad_alloc&) {
      // nothing more can be said
    }
  }
}

// Runs the converters on up to `threads` threads, the main thread among
// them, each taking the next family in order, so the converter whose
// console turn it is always runs. A thread that cannot start leaves its
// share to those that did. A batch folder is loaded once for the
// converters that run beside each other.
void run_side_by_side(platform::Console& console, platform::FileSystem& files,
                      const platform::Path& root,
                      const std::optional<platform::Path>& data_folder, std::size_t threads) {
  const auto all = families();
  ConsoleTurns turns(console, all.size(), kHoldLimit);
  SharedBatches shared(all.size(), kSharedLoadBudget);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < all.size(); i = next++) {
      SharedBatchSource source(files, shared, i, all[i].accepts);
      run_guarded(turns.console(i), files, root, data_folder, all[i], source);
      shared.leave(i);
      turns.finish(i);
    }
  };
  std::vector<std::thread> workers;
  try {
    workers.reserve(threads);
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  } catch (const std::exception&) {
    // no more threads (a process limit, little address space)
  }
  work();
  for (std::thread& worker : workers) worker.join();
}

// The text an option asks for; nothing for any other argument, which names
// a folder (a folder named like an option is given as ./--help).
std::optional<std::string_view> option_text(const platform::PathChar* argument) {
  const std::string narrow = narrow_path(argument);
  if (narrow == "--help" || narrow == "-h" || narrow == "/?") return usage_text();
  if (narrow == "--version") return version_text();
  return std::nullopt;
}

}  // namespace

std::size_t converter_threads() {
  return platform::usable_cores() > 1 ? families().size() : 1;
}

int run_program(platform::Console& console, platform::Console& hints,
                platform::FileSystem& files, const std::optional<platform::Path>& data_folder,
                int argc, const platform::PathChar* const* argv) {
  if (argc > 1) {
    if (const std::optional<std::string_view> text = option_text(argv[1])) {
      console.write(*text);
      return 0;
    }
  }
  echo_argument(console, argc > 0 ? argv[0] : nullptr);
  echo_argument(console, argc > 1 ? argv[1] : nullptr);
  if (argc <= 1) {
    hints.write(kNoFolderHint);
    return -1;
  }
  const platform::Path root(argv[1]);
  const std::size_t threads = converter_threads();
  if (threads <= 1) {
    for (const Family& family : families()) {
      OwnBatches source(files, family.accepts);
      run_guarded(console, files, root, data_folder, family, source);
    }
  } else {
    run_side_by_side(console, files, root, data_folder, threads);
  }
  return 0;
}

}  // namespace g2x
