#include "driver/console_turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "reader/shared_batches.h"
#include "watchdog.h"

namespace g2x {
namespace {

// What converter `turn` writes: numbered pieces of several sizes, one of
// them longer than any small hold limit on its own. With a keeper, it holds
// memory of that keeper's budget meanwhile, some of it from piece to piece.
void write_converter(platform::Console& console, std::size_t turn, int pieces,
                     TurnKeeper* keeper = nullptr) {
  MemoryReservation held;
  for (int k = 0; k < pieces; ++k) {
    if (keeper != nullptr && k % 10 == 0) held = keeper->reserve(turn, 40);
    if (k == pieces / 2) {
      std::string long_piece(1, '[');
      long_piece.append(40, static_cast<char>('a' + turn));
      long_piece += "]\n";
      console.write(long_piece);
    } else if (k % 2 == 0) {
      console.printf("t%u.%d\n", static_cast<unsigned>(turn), k);
    } else {
      std::string piece(1, 't');
      piece += std::to_string(turn);
      piece += '.';
      piece += std::to_string(k);
      piece += '\n';
      console.write(piece);
    }
    if (k % 7 == 0) std::this_thread::yield();
  }
}

// Every converter's output whole, in converter order.
std::string one_after_the_other(std::size_t count, int pieces) {
  platform::RecordingConsole console;
  for (std::size_t turn = 0; turn < count; ++turn) write_converter(console, turn, pieces);
  return console.text();
}

struct Setting {
  std::size_t count;
  std::size_t threads;
  std::size_t hold_limit;
  std::size_t budget;  // of the memory each converter holds while it writes
};

// Runs the converters on their threads, each thread taking the next
// converter in order as the driver does.
std::string run_converters(const Setting& run, int pieces) {
  platform::RecordingConsole out;
  TurnKeeper keeper(run.count, run.budget);
  ConsoleTurns turns(out, keeper, run.hold_limit);
  std::atomic<std::size_t> next{0};
  without_deadlock("console turns", [&] {
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < run.threads; ++t) {
      workers.emplace_back([&] {
        for (std::size_t turn = next++; turn < run.count; turn = next++) {
          write_converter(turns.console(turn), turn, pieces, &keeper);
          turns.finish(turn);
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
  });
  return out.text();
}

// The console and memory wait for the same turn: a converter waiting for
// one while holding the other never keeps the converter whose turn it is.
TEST(ConsoleTurns, ShowsEachConvertersOutputWholeAndInOrder) {
  const Setting cases[] = {
      {4, 4, 8, 1 << 20},        // every converter at once, little held
      {4, 4, 1 << 20, 1 << 20},  // everything held until its turn
      {6, 2, 1, 50},             // fewer threads than converters, nothing can be held
      {4, 4, 1, 50},             // one converter's memory at a time beside the turn
      {4, 4, 1 << 20, 0},        // no memory but the turn's
      {1, 1, 1, 0},
  };
  for (const Setting& c : cases) {
    EXPECT_EQ(run_converters(c, 300), one_after_the_other(c.count, 300))
        << c.count << " converters on " << c.threads << " threads, holding " << c.hold_limit
        << " under a budget of " << c.budget;
  }
}

TEST(ConsoleTurns, ConvertersDoneEarlyShowTheirOutputWhenTheirTurnComes) {
  platform::RecordingConsole out;
  TurnKeeper keeper(4, 0);
  ConsoleTurns turns(out, keeper, 1 << 10);
  turns.console(2).write("third\n");
  turns.finish(2);
  turns.console(1).write("second\n");
  turns.finish(1);
  turns.console(3).write("fourth ");
  EXPECT_EQ(out.text(), "");
  turns.console(0).write("first\n");
  turns.finish(0);
  // The turn passes over the converters already done to the one still
  // writing; what it writes shows by the time it is done.
  EXPECT_EQ(out.text(), "first\nsecond\nthird\n");
  turns.console(3).write("goes on\n");
  turns.finish(3);
  EXPECT_EQ(out.text(), "first\nsecond\nthird\nfourth goes on\n");
}

// A converter that falls back writes its console again from the start when
// it runs alone: what was shown of its first run is not shown twice, what
// it held is dropped, and those after it stop waiting for their turn.
TEST(ConsoleTurns, AConverterRunAgainIsShownOnce) {
  platform::RecordingConsole out;
  TurnKeeper keeper(3, 0);
  ConsoleTurns turns(out, keeper, 8);
  const std::string big(1 << 15, 'a');  // passes straight through
  turns.console(0).write("first\n");
  turns.finish(0);
  turns.console(1).write(big);
  turns.console(1).write("gathered ");
  without_deadlock("a fall-back with a converter waiting for its turn", [&] {
    std::thread waiting([&] {
      EXPECT_THROW(turns.console(2).write(std::string(1 << 15, 'b')), RunAgainAlone);
      turns.drop(2);
    });
    turns.drop(1);
    keeper.fall_back_from(1);
    waiting.join();
  });
  EXPECT_EQ(out.text(), "first\n" + big);

  // Alone, one after the other, each writes its whole console again.
  turns.console(1).write(big);
  turns.console(1).write("gathered again\n");
  turns.finish(1);
  turns.console(2).write("third\n");
  turns.finish(2);
  EXPECT_EQ(out.text(), "first\n" + big + "gathered again\nthird\n");
}

}  // namespace
}  // namespace g2x
