#include "reader/shared_batches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>

namespace g2x {
namespace {

// A load holding `bytes` bytes of readings and nothing else, not counted.
CountedLoad load_of(std::size_t bytes) {
  CountedLoad counted;
  counted.load.texts.readings.assign(bytes, 'r');
  return counted;
}

const platform::Path kFolder = platform::path_from_ascii("B1");

TEST(SharedBatches, TheFirstConverterLoadsAndTheOthersShareIt) {
  SharedBatches shared(3, 1000);
  int loads = 0;
  auto small = [&] {
    ++loads;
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
  std::thread waiter;
  std::shared_ptr<const FolderLoad> waited = std::make_shared<const FolderLoad>();
  EXPECT_THROW(shared.take(0, kFolder, [&]() -> CountedLoad {
                 waiter = std::thread([&] {
                   waited = shared.take(1, kFolder, [] { return load_of(5); });
                 });
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                 throw std::bad_alloc();
               }),
               std::bad_alloc);
  waiter.join();
  EXPECT_EQ(waited, nullptr);
}

TEST(SharedBatches, ALoadWhoseReadingsWereReadThroughIsLeftToEachConverter) {
  SharedBatches shared(2, 1000);
  auto read_through = [] {
    CountedLoad counted = load_of(0);
    counted.load.readings_kept = false;
    return counted;
  };
  ASSERT_NE(shared.take(0, kFolder, read_through), nullptr);  // the loader keeps its own
  EXPECT_EQ(shared.take(1, kFolder, read_through), nullptr);
}

// What a load counted stays counted while any converter holds it, kept for
// the others or taken, and goes back with its last holder.
TEST(SharedBatches, ALoadsMemoryGoesBackWithItsLastHolder) {
  SharedBatches shared(3, 300);
  auto counted = [&] {
    CountedLoad load = load_of(200);
    load.memory = shared.reserve(0, 200);
    return load;
  };
  auto failing = [] {
    CountedLoad load = load_of(0);
    load.load.failure = LoadFailure{BatchFile::kReadings, LoadStep::kSize, 13, {}};
    return load;
  };
  const platform::Path b2 = platform::path_from_ascii("B2");
  shared.take(0, b2, failing);
  auto replayed = shared.take(1, b2, failing);
  ASSERT_NE(replayed, nullptr);  // a failure is shared like a text
  ASSERT_TRUE(replayed->failure.has_value());
  EXPECT_EQ(replayed->failure->error, 13);

  shared.take(0, kFolder, counted);  // kept for converters 1 and 2
  EXPECT_FALSE(shared.try_reserve(101).has_value());
  std::shared_ptr<const FolderLoad> held = shared.take(1, kFolder, counted);
  shared.leave(2);  // nobody else takes it: only converter 1 holds it now
  EXPECT_FALSE(shared.try_reserve(101).has_value());
  held.reset();
  EXPECT_TRUE(shared.try_reserve(300).has_value());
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
    shared.take(1, kFolder, [&] {
      loading = true;
      held_by_loader = shared.reserve(1, 500);
      return load_of(1);
    });
  });
  while (!loading) std::this_thread::yield();
  EXPECT_EQ(shared.take(0, kFolder, [] { return load_of(1); }), nullptr);
  shared.leave(0);
  loader.join();
}

// A fall-back stops the converters from the one that fell back on, where
// they wait and where they ask next; those before it go on.
TEST(SharedBatches, AFallBackStopsTheConvertersFromItOn) {
  SharedBatches shared(3, 100);
  MemoryReservation first = shared.reserve(0, 100);
  std::atomic<bool> stopped{false};
  std::thread waiting([&] {
    try {
      shared.reserve(2, 50);
    } catch (const RunAgainAlone&) {
      stopped = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  shared.fall_back_from(1);
  waiting.join();
  EXPECT_TRUE(stopped);
  EXPECT_THROW(shared.take(1, kFolder, [] { return load_of(1); }), RunAgainAlone);
  EXPECT_NE(shared.take(0, kFolder, [] { return load_of(1); }), nullptr);
  first = MemoryReservation();
  EXPECT_TRUE(shared.try_reserve(100).has_value());
}

}  // namespace
}  // namespace g2x
