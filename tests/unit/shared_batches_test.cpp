#include "reader/shared_batches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "watchdog.h"

namespace g2x {
namespace {

// A load holding `bytes` bytes of readings and nothing else, not counted.
CountedLoad load_of(std::size_t bytes) {
  CountedLoad counted;
  counted.load.texts.readings.assign(bytes, 'r');
  return counted;
}

const platform::Path kFolder = platform::path_from_ascii("B1");

void finish(TurnKeeper& keeper, std::size_t converter) {
  keeper.finish(keeper.lock(), converter);
}

TEST(SharedBatches, TheFirstConverterLoadsAndTheOthersShareIt) {
  TurnKeeper keeper(3, 1000);
  SharedBatches shared(keeper);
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

TEST(SharedBatches, ALoadWhoseReadingsWereReadThroughIsLeftToEachConverter) {
  TurnKeeper keeper(2, 1000);
  SharedBatches shared(keeper);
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
  TurnKeeper keeper(3, 300);
  SharedBatches shared(keeper);
  auto counted = [&] {
    CountedLoad load = load_of(200);
    load.memory = keeper.reserve(0, 200);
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
  EXPECT_FALSE(keeper.try_reserve(101).has_value());
  std::shared_ptr<const FolderLoad> held = shared.take(1, kFolder, counted);
  shared.leave(2);  // nobody else takes it: only converter 1 holds it now
  EXPECT_FALSE(keeper.try_reserve(101).has_value());
  held.reset();
  EXPECT_TRUE(keeper.try_reserve(300).has_value());
}

// Reserves in a thread of its own; `held` turns true once the reservation
// is made (and the thread gives it back at once).
std::thread reserve_aside(TurnKeeper& keeper, std::size_t converter, std::size_t bytes,
                          std::atomic<bool>& held) {
  return std::thread([&keeper, converter, bytes, &held] {
    MemoryReservation reservation = keeper.reserve(converter, bytes);
    held = true;
  });
}

// Converters beside each other hold their own batches under one budget: one
// that would pass it waits, but never the converter whose turn it is.
TEST(TurnKeeper, AReservationOverTheBudgetWaitsForTheTurn) {
  without_deadlock("a reservation over the budget", [] {
    TurnKeeper keeper(3, 100);
    MemoryReservation first = keeper.reserve(0, 500);  // never waits
    std::atomic<bool> second_held{false};
    std::thread second = reserve_aside(keeper, 1, 60, second_held);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(second_held);
    first = MemoryReservation();  // given back: 60 now fits
    second.join();
    EXPECT_TRUE(second_held);

    MemoryReservation big = keeper.reserve(1, 90);
    std::atomic<bool> third_held{false};
    std::thread third = reserve_aside(keeper, 2, 50, third_held);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(third_held);
    finish(keeper, 0);
    finish(keeper, 1);  // converter 2's turn now
    third.join();
    EXPECT_TRUE(third_held);
  });
}

// Whatever a converter does to the others (finishing out of turn, failing a
// load, falling back), none of them is left waiting.
TEST(TurnKeeper, NoConverterWaitsForever) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"a converter after the turn finishes first",
       [] {
         TurnKeeper keeper(4, 0);  // only the turn holds memory
         finish(keeper, 2);
         std::atomic<bool> second{false};
         std::atomic<bool> fourth{false};
         std::thread waiting_second = reserve_aside(keeper, 1, 10, second);
         std::thread waiting_fourth([&] {
           MemoryReservation held = keeper.reserve(3, 10);
           EXPECT_EQ(keeper.turn(keeper.lock()), 3u);  // the turn passed over converter 2
           fourth = true;
         });
         finish(keeper, 0);
         waiting_second.join();
         EXPECT_TRUE(second);
         EXPECT_FALSE(fourth);
         finish(keeper, 1);
         waiting_fourth.join();
       }},
      // The others then load the folder themselves.
      {"a load fails while another converter waits for it",
       [] {
         TurnKeeper keeper(2, 1000);
         SharedBatches shared(keeper);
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
       }},
      // Only the turn's progress may free the memory the loader waits for.
      {"the turn waits for a load whose loader waits for memory",
       [] {
         TurnKeeper keeper(2, 100);
         SharedBatches shared(keeper);
         MemoryReservation held_by_loader;
         std::atomic<bool> loading{false};
         std::thread loader([&] {
           shared.take(1, kFolder, [&] {
             loading = true;
             held_by_loader = keeper.reserve(1, 500);
             return load_of(1);
           });
         });
         while (!loading) std::this_thread::yield();
         EXPECT_EQ(shared.take(0, kFolder, [] { return load_of(1); }), nullptr);
         shared.leave(0);
         finish(keeper, 0);
         loader.join();
       }},
      // It stops the converters from the one that fell back on, where they
      // wait and where they ask next; those before it go on.
      {"a converter falls back while others wait for memory and for their turn",
       [] {
         TurnKeeper keeper(4, 100);
         SharedBatches shared(keeper);
         MemoryReservation first = keeper.reserve(0, 100);
         std::atomic<int> stopped{0};
         auto stops = [&](const std::function<void()>& wait) {
           return std::thread([&stopped, wait] {
             try {
               wait();
             } catch (const RunAgainAlone&) {
               ++stopped;
             }
           });
         };
         std::thread memory = stops([&] { keeper.reserve(2, 50); });
         std::thread turn = stops([&] {
           TurnKeeper::Lock lock = keeper.lock();
           keeper.wait_for_turn(lock, 3);
         });
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         keeper.fall_back_from(1);
         memory.join();
         turn.join();
         EXPECT_EQ(stopped, 2);
         EXPECT_THROW(shared.take(1, kFolder, [] { return load_of(1); }), RunAgainAlone);
         EXPECT_THROW(keeper.reserve(1, 0), RunAgainAlone);
         EXPECT_NE(shared.take(0, kFolder, [] { return load_of(1); }), nullptr);
         first = MemoryReservation();
         EXPECT_TRUE(keeper.try_reserve(100).has_value());
       }},
  };
  for (const Case& c : cases) without_deadlock(c.name, c.run);
}

// What each converter holds, as far as a test converter knows it (never
// more than it holds), and the most that converters other than the one
// whose turn it is held at once.
class Ledger {
 public:
  explicit Ledger(std::size_t converters) : held_(converters, 0), finished_(converters, false) {}

  void add(std::size_t converter, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_[converter] += bytes;
    const std::size_t turn = static_cast<std::size_t>(
        std::find(finished_.begin(), finished_.end(), false) - finished_.begin());
    std::size_t beside = 0;
    for (std::size_t c = 0; c < held_.size(); ++c) beside += c == turn ? 0 : held_[c];
    peak_ = std::max(peak_, beside);
  }
  void remove(std::size_t converter, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_[converter] -= bytes;
  }
  // Before the keeper hears of it, once the converter holds nothing.
  void finish(std::size_t converter) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_[converter] = true;
  }
  std::size_t peak() const { return peak_; }

 private:
  std::mutex mutex_;
  std::vector<std::size_t> held_;
  std::vector<bool> finished_;
  std::size_t peak_ = 0;
};

struct Plan {
  const char* name;
  std::size_t converters;
  std::size_t budget;
  std::vector<std::size_t> sizes;  // of each batch folder's texts
  bool own_orders;                 // each converter takes the folders in an order of its own
};

// Converter `converter` of the plan: for each folder, the shared load (or
// its own), then what it builds from it, held a while and let go, as a
// converter beside others does.
void hold_batches(const Plan& plan, TurnKeeper& keeper, SharedBatches& shared, Ledger& ledger,
                  std::size_t converter) {
  std::minstd_rand random(static_cast<unsigned>(converter) + 1);
  auto pause = [&] {
    for (unsigned k = random() % 4; k > 0; --k) std::this_thread::yield();
  };
  std::vector<std::size_t> order(plan.sizes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (plan.own_orders) std::shuffle(order.begin(), order.end(), random);
  for (const std::size_t folder : order) {
    const std::size_t bytes = plan.sizes[folder];
    bool loaded = false;
    std::string name(1, 'B');
    name += std::to_string(folder);
    std::shared_ptr<const FolderLoad> load = shared.take(
        converter, platform::path_from_ascii(name), [&] {
          CountedLoad counted = load_of(0);
          counted.memory = keeper.reserve(converter, bytes);
          ledger.add(converter, bytes);
          loaded = true;
          pause();
          return counted;
        });
    MemoryReservation own;
    if (load == nullptr) {
      own = keeper.reserve(converter, bytes);
      ledger.add(converter, bytes);
    }
    MemoryReservation built = keeper.reserve(converter, bytes);
    ledger.add(converter, bytes);
    pause();
    ledger.remove(converter, bytes * (1 + (loaded ? 1 : 0) + (load == nullptr ? 1 : 0)));
  }
  shared.leave(converter);
  ledger.finish(converter);
  finish(keeper, converter);
}

TEST(TurnKeeper, NoConverterButTheTurnPassesTheBudget) {
  const Plan plans[] = {
      {"small batches in folder order", 4, 100, {10, 20, 30, 5, 40, 25, 15, 35}, false},
      {"batches near the budget", 4, 100, {90, 60, 100, 45, 99, 51}, false},
      {"batches over the budget", 3, 100, {150, 20, 300, 80}, false},
      {"each converter in an order of its own", 4, 100, {10, 70, 30, 55, 40, 25, 95, 35}, true},
      {"many converters and folders", 8, 64,
       {1, 64, 33, 7, 50, 12, 63, 2, 40, 31, 18, 60, 9, 27, 45, 5, 38, 22, 61, 14}, true},
  };
  for (const Plan& plan : plans) {
    for (int round = 0; round < 5; ++round) {
      TurnKeeper keeper(plan.converters, plan.budget);
      SharedBatches shared(keeper);
      Ledger ledger(plan.converters);
      without_deadlock(plan.name, [&] {
        std::vector<std::thread> converters;
        for (std::size_t c = 0; c < plan.converters; ++c) {
          converters.emplace_back([&, c] { hold_batches(plan, keeper, shared, ledger, c); });
        }
        for (std::thread& converter : converters) converter.join();
      });
      EXPECT_LE(ledger.peak(), plan.budget) << plan.name;
    }
  }
}

}  // namespace
}  // namespace g2x
