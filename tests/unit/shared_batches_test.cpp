#include "reader/shared_batches.h"

#include <gtest/gtest.h>

#include <string>

namespace g2x {
namespace {

// A load holding `bytes` bytes of readings and nothing else.
FolderLoad load_of(std::size_t bytes) {
  FolderLoad load;
  load.texts.readings.assign(bytes, 'r');
  return load;
}

const platform::Path kFolder = platform::path_from_ascii("B1");

TEST(SharedBatches, TheFirstConverterLoadsAndTheOthersShareWhatFits) {
  SharedBatches shared(3, 1000);
  int loads = 0;
  auto small = [&](std::size_t room) {
    ++loads;
    EXPECT_EQ(room, 1000u);
    return load_of(100);
  };
  auto first = shared.take(0, kFolder, small);
  auto second = shared.take(1, kFolder, small);
  auto third = shared.take(2, kFolder, small);
  EXPECT_EQ(loads, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(third, first);
}

TEST(SharedBatches, ALoadThatDoesNotFitOrWasReadThroughIsLeftToEachConverter) {
  SharedBatches shared(2, 1000);
  auto big = [](std::size_t) { return load_of(2000); };
  ASSERT_NE(shared.take(0, kFolder, big), nullptr);  // the loader keeps its own
  EXPECT_EQ(shared.take(1, kFolder, big), nullptr);

  const platform::Path other = platform::path_from_ascii("B2");
  auto read_through = [](std::size_t) {
    FolderLoad load = load_of(0);
    load.readings_kept = false;
    return load;
  };
  shared.take(0, other, read_through);
  EXPECT_EQ(shared.take(1, other, read_through), nullptr);
}

TEST(SharedBatches, AFailureIsSharedAndBudgetReturnsOnceEveryConverterTookOrLeft) {
  SharedBatches shared(3, 300);
  auto failing = [](std::size_t) {
    FolderLoad load = load_of(0);
    load.failure = LoadFailure{BatchFile::kReadings, LoadStep::kSize, 13, {}};
    return load;
  };
  shared.take(0, kFolder, failing);
  auto replayed = shared.take(1, kFolder, failing);
  ASSERT_NE(replayed, nullptr);
  ASSERT_TRUE(replayed->failure.has_value());
  EXPECT_EQ(replayed->failure->error, 13);

  // 200 bytes are held for converters 1 and 2 until one takes and one leaves.
  const platform::Path b2 = platform::path_from_ascii("B2");
  const platform::Path b3 = platform::path_from_ascii("B3");
  std::size_t room_seen = 0;
  auto sized = [&](std::size_t room) {
    room_seen = room;
    return load_of(200);
  };
  shared.take(0, b2, sized);
  shared.take(0, b3, sized);
  EXPECT_EQ(room_seen, 300u - 200u);
  EXPECT_EQ(shared.take(1, b3, sized), nullptr);  // did not fit beside B2
  shared.take(1, b2, sized);
  shared.leave(2);
  const platform::Path b4 = platform::path_from_ascii("B4");
  shared.take(0, b4, sized);
  EXPECT_EQ(room_seen, 300u);
}

}  // namespace
}  // namespace g2x
