#include "driver/driver.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <new>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "driver/console_turns.h"
#include "driver/fall_back_files.h"
#include "driver/summary.h"
#include "driver/usage.h"
#include "text/messages.h"
#include "text/paths.h"
#include "writers/converter_run.h"
#include "writers/families.h"
#include "writers/pieces_in_order.h"
#include "writers/work_pool.h"

namespace g2x {
namespace {

// What a converter waiting for its console turn may hold.
constexpr std::size_t kHoldLimit = std::size_t{1} << 20;
// What the batch folders loaded for converters beside each other may take.
constexpr std::size_t kSharedLoadBudget = std::size_t{32} << 20;
// A converter thread's stack: what a converter uses, many times over. The
// default would reserve 8 MiB of address space per thread.
#ifdef G2X_SANITIZE
constexpr std::size_t kConverterStack = std::size_t{4} << 20;
#else
constexpr std::size_t kConverterStack = std::size_t{512} << 10;
#endif

// "[argument]", or "[(null)]" for none.
void echo_argument(platform::Console& console, const platform::PathChar* argument) {
  messages::write_echo(console,
                       argument == nullptr ? messages::kNoArgument : narrow_path(argument));
}

// Runs one converter alone, loading its own batch folders. Running out of
// memory ends it as a failed load does: its temporary file is gone by the
// time the message is printed, the old document stays, and the other
// converters go on.
ConverterReport run_alone(platform::Console& console, platform::FileSystem& files,
                          const platform::Path& root,
                          const std::optional<platform::Path>& data_folder,
                          const Family& family) {
  OwnBatches source(files, family.accepts);
  try {
    return run_converter(console, files, root, data_folder, family, source);
  } catch (const std::bad_alloc&) {
    try {
      console.write(messages::kAllocationFailure);
    } catch (const std::bad_alloc&) {
      // nothing more can be said
    }
  }
  return ConverterReport{.fate = DocumentFate::kOutOfMemory};
}

// Runs one converter beside others; nothing when it must run again alone
// (its temporary file is gone by then).
std::optional<ConverterReport> run_beside(platform::Console& console,
                                          platform::FileSystem& files,
                                          const platform::Path& root,
                                          const std::optional<platform::Path>& data_folder,
                                          const Family& family, BatchSource& source,
                                          const PieceWork& pieces) {
  try {
    return run_converter(console, files, root, data_folder, family, source, &pieces);
  } catch (const RunAgainAlone&) {
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

// The converters side by side. Where one cannot go on as it would alone
// (out of memory or descriptors), it and every one after it drop their work
// and run again one after another once the converters before them are
// done, so the console and documents are those of a run on one processor.
// The keeper decides whose turn it is, for the console and for memory, and
// which converters run again alone.
class SideBySide {
 public:
  SideBySide(platform::Console& console, platform::FileSystem& files,
             const platform::Path& root, const std::optional<platform::Path>& data_folder,
             const PieceWork& pieces)
      : all_(families()),
        files_(files),
        root_(root),
        data_folder_(data_folder),
        keeper_(all_.size(), kSharedLoadBudget),
        turns_(console, keeper_, kHoldLimit),
        shared_(keeper_),
        pieces_(pieces),
        reports_(all_.size()) {}

  // Takes the next family in order until none is left; called on each
  // thread, so the converter whose turn it is always runs.
  void work() {
    for (std::size_t i = next_++; i < all_.size(); i = next_++) {
      bool ran_to_end = false;
      if (keeper_.beside(keeper_.lock(), i)) {
        FallBackOnShortage beside(files_, [this, i] {
          TurnKeeper::Lock lock = keeper_.lock();
          keeper_.wait_for_turn(lock, i);
        });
        SharedBatchSource source(beside, shared_, i, all_[i].accepts);
        if (std::optional<ConverterReport> report =
                run_beside(turns_.console(i), beside, root_, data_folder_, all_[i], source,
                           pieces_)) {
          reports_[i] = *report;
          ran_to_end = true;
        }
      }
      if (!ran_to_end) keeper_.fall_back_from(i);
      shared_.leave(i);
      if (ran_to_end) {
        turns_.finish(i);
      } else {
        turns_.drop(i);
      }
    }
  }

  // After every thread joined: the converters that fell back, alone, each
  // in its turn. Returns every converter's report, in order.
  std::vector<ConverterReport> run_the_rest() {
    for (std::size_t i = 0; i < all_.size(); ++i) {
      if (keeper_.finished(keeper_.lock(), i)) continue;
      reports_[i] = run_alone(turns_.console(i), files_, root_, data_folder_, all_[i]);
      turns_.finish(i);
    }
    return std::move(reports_);
  }

 private:
  const std::span<const Family> all_;
  platform::FileSystem& files_;
  const platform::Path& root_;
  const std::optional<platform::Path>& data_folder_;
  TurnKeeper keeper_;
  ConsoleTurns turns_;
  SharedBatches shared_;
  const PieceWork& pieces_;
  // Written by each converter's thread; allocated up front, so that a run
  // short of memory still has room for them.
  std::vector<ConverterReport> reports_;
  std::atomic<std::size_t> next_{0};
};

// Runs the converters on up to `threads` threads, the main thread among
// them. A thread that cannot start leaves its share to those that did.
std::vector<ConverterReport> run_side_by_side(platform::Console& console, platform::FileSystem& files,
                      const platform::Path& root,
                      const std::optional<platform::Path>& data_folder, std::size_t threads) {
  // The converters' threads render too, so one worker fewer than the
  // processors keeps each busy on a large set.
  auto pool = std::make_unique<WorkPool>(platform::usable_cores() - 1, kConverterStack);
  const PieceWork pieces{.pool = pool.get()};
  SideBySide run(console, files, root, data_folder, pieces);
  std::vector<std::unique_ptr<platform::Thread>> workers;
  for (std::size_t t = 1; t < threads; ++t) {
    std::unique_ptr<platform::Thread> worker =
        platform::start_thread([&run] { run.work(); }, kConverterStack);
    if (!worker) break;  // no more threads (a process limit, little address space)
    workers.push_back(std::move(worker));
  }
  run.work();
  for (const std::unique_ptr<platform::Thread>& worker : workers) worker->join();
  // What runs again alone has the address space of a run on one processor.
  workers.clear();
  pool.reset();
  return run.run_the_rest();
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
                                            std::size_t threads) {
  if (threads > 1) return run_side_by_side(console, files, root, data_folder, threads);
  std::vector<ConverterReport> reports(families().size());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    reports[i] = run_alone(console, files, root, data_folder, families()[i]);
  }
  return reports;
}

std::size_t converter_threads() {
  return platform::usable_cores() > 1 ? families().size() : 1;
}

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
      run_converters(console, files, root, folder, converter_threads());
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
