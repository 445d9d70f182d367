#include "driver/console_turns.h"

#include <algorithm>
#include <new>

namespace g2x {

ConsoleTurns::ConsoleTurns(platform::Console& out, TurnKeeper& keeper, std::size_t hold_limit)
    : out_(out),
      keeper_(keeper),
      hold_limit_(hold_limit),
      held_(keeper.converters()),
      shown_(keeper.converters(), 0),
      skip_(keeper.converters(), 0) {
  for (std::size_t turn = 0; turn < keeper.converters(); ++turn) {
    slots_.push_back(std::make_unique<Slot>(*this, turn));
  }
}

void ConsoleTurns::Slot::write(std::string_view text) {
  if (gathered_.size() + text.size() > kGather) flush();
  if (text.size() > kGather) {
    turns_.write(turn_, text);
  } else {
    gathered_.append(text);
  }
}

void ConsoleTurns::Slot::flush() {
  if (gathered_.empty()) return;
  turns_.write(turn_, gathered_);
  gathered_.clear();
}

void ConsoleTurns::show(std::size_t turn, std::string_view text) {
  out_.write(text);
  shown_[turn] += text.size();
}

void ConsoleTurns::write(std::size_t turn, std::string_view text) {
  TurnKeeper::Lock lock = keeper_.lock();
  // A run again writes what its earlier run showed first: that is shown once.
  const std::size_t again = std::min(skip_[turn], text.size());
  skip_[turn] -= again;
  text.remove_prefix(again);
  if (text.empty()) return;
  if (keeper_.turn(lock) != turn) {
    if (held_[turn].size() + text.size() <= hold_limit_) {
      held_[turn].append(text);
      return;
    }
    keeper_.wait_for_turn(lock, turn);
  }
  show(turn, text);
}

void ConsoleTurns::finish(std::size_t turn) {
  try {
    slots_[turn]->flush();
  } catch (const std::bad_alloc&) {
    // Out of memory: what was gathered is lost, but the turn must pass on.
  }
  TurnKeeper::Lock lock = keeper_.lock();
  const std::size_t before = keeper_.turn(lock);
  keeper_.finish(lock, turn);
  // Each converter the turn passed to shows what it held, under the same
  // lock, so that it comes before what the converter writes next.
  for (std::size_t next = before + 1; next <= keeper_.turn(lock) && next < held_.size(); ++next) {
    show(next, held_[next]);
    std::string().swap(held_[next]);
  }
}

void ConsoleTurns::drop(std::size_t turn) {
  slots_[turn]->discard();
  TurnKeeper::Lock lock = keeper_.lock();
  std::string().swap(held_[turn]);
  skip_[turn] = shown_[turn];
}

}  // namespace g2x
