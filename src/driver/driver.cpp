#include "driver/driver.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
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

// Runs the converters on `threads` threads, each taking the next family in
// order, so the converter whose console turn it is always runs. A batch
// folder is loaded once for the converters that run beside each other.
void run_side_by_side(platform::Console& console, const platform::Path& root,
                      std::size_t threads) {
  const auto all = families();
  ConsoleTurns turns(console, all.size(), kHoldLimit);
  SharedBatches shared(all.size(), kSharedLoadBudget);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < all.size(); i = next++) {
      run_converter(turns.console(i), root, all[i], BatchSource{&shared, i});
      shared.leave(i);
      turns.finish(i);
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(work);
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

int run_program(platform::Console& console, int argc,
                const platform::PathChar* const* argv) {
  if (argc > 1) {
    if (const std::optional<std::string_view> text = option_text(argv[1])) {
      console.write(*text);
      return 0;
    }
  }
  echo_argument(console, argc > 0 ? argv[0] : nullptr);
  echo_argument(console, argc > 1 ? argv[1] : nullptr);
  if (argc <= 1) return -1;
  const platform::Path root(argv[1]);
  const std::size_t threads = converter_threads();
  if (threads <= 1) {
    for (const Family& family : families()) run_converter(console, root, family);
  } else {
    run_side_by_side(console, root, threads);
  }
  return 0;
}

}  // namespace g2x
