#include "driver/converter_lanes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "memory_file_system.h"
#include "writers/converter_run.h"
#include "writers/families.h"
#include "writers/work_pool.h"
#include "test_support.h"

namespace g2x {
namespace {

const platform::Path kOut = memory_path("appdata");

struct Result {
  std::string console;
  std::vector<std::string> documents;
};

// The mixed root `copies` times over, with folder `refused` (if any)
// failing to load: every converter stops there. A negative `refused`
// refuses the environmental document instead: that converter ends at once.
void add_root(platform::MemoryFileSystem& files, int copies, std::optional<int> refused) {
  for (int copy = 0; copy < copies; ++copy) {
    std::string prefix;
    if (copy > 0) prefix.append("B").append(std::to_string(copy)).append("_");
    for (const auto& [path, bytes] : kMixedRoot) files.add_file(in_root(prefix + path), bytes);
  }
  if (refused && *refused < 0) {
    files.fail_opens(memory_path("appdata/download.env.xml"), EACCES);
  } else if (refused) {
    files.fail_opens(in_root("B" + std::to_string(*refused) + "_B2/readings.txt"), EACCES);
  }
}

Result documents_of(const platform::MemoryFileSystem& files, std::string console) {
  Result result{std::move(console), {}};
  for (const Family& family : families()) {
    result.documents.push_back(
        files.file_bytes(memory_path("appdata/" + std::string(family.file_name)))
            .value_or("(none)"));
  }
  return result;
}

Result one_after_another(int copies, std::optional<int> refused) {
  platform::MemoryFileSystem files;
  add_root(files, copies, refused);
  platform::RecordingConsole console;
  for (const Family& family : families()) {
    run_converter(console, files, in_root(""), kOut, family);
  }
  return documents_of(files, console.text());
}

Result in_lanes(int copies, std::optional<int> refused, std::size_t workers,
                std::size_t budget) {
  platform::MemoryFileSystem files;
  add_root(files, copies, refused);
  platform::RecordingConsole console;
  std::unique_ptr<WorkPool> pool;
  if (workers > 0) pool = std::make_unique<WorkPool>(workers, std::size_t{512} << 10);
  const std::vector<ConverterReport> reports = run_converter_lanes(
      console, files, in_root(""), kOut, families(), std::move(pool), budget);
  EXPECT_EQ(reports.size(), families().size());
  return documents_of(files, console.text());
}

// Whatever the budget lets the converters after the turn hold (nothing:
// each waits for its turn, or starts again where its console text does
// not fit), the console shows each converter's output whole and in order,
// and the documents are those of the converters run one after another.
TEST(ConverterLanes, EveryBudgetGivesWhatConvertersOneAfterAnotherGive) {
  struct Root {
    int copies;
    std::optional<int> refused;
  };
  for (const Root root :
       {Root{40, std::nullopt}, Root{40, 25}, Root{40, -1}, Root{1, std::nullopt}}) {
    const Result expected = one_after_another(root.copies, root.refused);
    for (std::size_t budget : {std::size_t{0}, std::size_t{64}, std::size_t{700},
                               std::size_t{5000}, std::size_t{1} << 20}) {
      // With 6 workers the documents are written behind as well.
      for (std::size_t workers : {0, 3, 6}) {
        const Result lanes = in_lanes(root.copies, root.refused, workers, budget);
        const std::string name = std::to_string(root.copies) + " copies, budget " +
                                 std::to_string(budget) + ", " + std::to_string(workers) +
                                 " workers";
        EXPECT_EQ(lanes.console, expected.console) << name;
        EXPECT_EQ(lanes.documents, expected.documents) << name;
      }
    }
  }
}

// Held console text goes to the console in its turn, and text written in
// the turn goes straight through; a converter run again shows only once
// what was shown of it.
TEST(ConverterLanes, HeldTextIsShownInItsTurnAndWithinWhatMayBeHeld) {
  platform::RecordingConsole out;
  MemoryBudget budget(100);
  LaneConsole later(out, budget, 8);
  later.write("abc");
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(later.has_room_for(5));
  EXPECT_FALSE(later.has_room_for(6));
  EXPECT_THROW(later.write("123456"), ConsoleHeldFull);
  EXPECT_FALSE(budget.try_hold(98)) << "held text counts";
  later.show();
  later.write("de");
  EXPECT_EQ(out.text(), "abcde");
  EXPECT_EQ(later.shown(), 5u);
  EXPECT_TRUE(budget.try_hold(100));
}

}  // namespace
}  // namespace g2x
