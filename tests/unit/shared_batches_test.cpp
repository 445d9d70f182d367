#include "reader/shared_batches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>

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

// A converter that runs out of memory while loading must not leave the
// others waiting for its load forever: they load the folder themselves.
TEST(SharedBatches, ALoadThatThrowsIsLeftToEachConverter) {
  SharedBatches shared(2, 1000);
  auto failing = [](std::size_t) -> FolderLoad { throw std::bad_alloc(); };
  std::thread waiter;
  std::shared_ptr<const FolderLoad> waited = std::make_shared<const FolderLoad>();
  EXPECT_THROW(shared.take(0, kFolder, [&](std::size_t room) -> FolderLoad {
                 waiter = std::thread([&] {
                   waited = shared.take(1, kFolder, [](std::size_t) { return load_of(5); });
                 });
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                 return failing(room);
               }),
               std::bad_alloc);
  waiter.join();
  EXPECT_EQ(waited, nullptr);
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

// Reserves in a thread of its own; `held` turns true once the reservation
// is made (and the thread gives it back at once).
std::thread reserve_aside(SharedBatches& shared, std::size_t converter, std::size_t bytes,
                          std::atomic<bool>& held) {
  return std::thread([&shared, converter, bytes, &held] {
    MemoryReservation reservation = shared.reserve(converter, bytes);
    held = true;
  });
}

// Converters beside each other hold their own batches under one budget: one
// that would pass it waits, but never the first converter still running.
TEST(SharedBatches, AReservationOverTheBudgetWaitsForTheFirstConverter) {
  SharedBatches shared(3, 100);
  MemoryReservation first = shared.reserve(0, 500);  // never waits
  std::atomic<bool> second_held{false};
  std::thread second = reserve_aside(shared, 1, 60, second_held);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(second_held);
  first = MemoryReservation();  // given back: 60 now fits
  second.join();
  EXPECT_TRUE(second_held);

  MemoryReservation big = shared.reserve(1, 90);
  std::atomic<bool> third_held{false};
  std::thread third = reserve_aside(shared, 2, 50, third_held);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(third_held);
  shared.leave(0);
  shared.leave(1);  // converter 2 is now the first still running
  third.join();
  EXPECT_TRUE(third_held);
}

// The first converter must not wait for a load whose converter waits for
// memory that only the first converter's progress frees.
TEST(SharedBatches, TheFirstConverterDoesNotWaitForALoadThatWaitsForMemory) {
  SharedBatches shared(2, 100);
  MemoryReservation held_by_loader;
  std::atomic<bool> loading{false};
  std::thread loader([&] {
    shared.take(1, kFolder, [&](std::size_t) {
      loading = true;
      held_by_loader = shared.reserve(1, 500);
      return load_of(1);
    });
  });
  while (!loading) std::this_thread::yield();
  EXPECT_EQ(shared.take(0, kFolder, [](std::size_t) { return load_of(1); }), nullptr);
  shared.leave(0);
  loader.join();
}

}  // namespace
}  // namespace g2x
