#include "driver/console_turns.h"

#include <algorithm>
#include <new>

#include "reader/shared_batches.h"

namespace g2x {

ConsoleTurns::ConsoleTurns(platform::Console& out, std::size_t count,
                           std::size_t hold_limit)
    : out_(out),
      hold_limit_(hold_limit),
      fall_back_from_(count),
      held_(count),
      finished_(count, false),
      shown_(count, 0),
      skip_(count, 0) {
  for (std::size_t turn = 0; turn < count; ++turn) {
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

void ConsoleTurns::write(std::size_t turn, std::string_view text) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A run again writes what its earlier run showed first: that is shown once.
  const std::size_t again = std::min(skip_[turn], text.size());
  skip_[turn] -= again;
  text.remove_prefix(again);
  if (text.empty()) return;
  auto fits = [&] { return held_[turn].size() + text.size() <= hold_limit_; };
  turn_passed_.wait(lock, [&] { return turn == current_ || fits() || turn >= fall_back_from_; });
  if (turn == current_) {
    out_.write(text);
    shown_[turn] += text.size();
  } else if (fits()) {
    held_[turn].append(text);
  } else {
    throw RunAgainAlone();
  }
}

void ConsoleTurns::finish(std::size_t turn) {
  try {
    slots_[turn]->flush();
  } catch (const std::bad_alloc&) {
    // Out of memory: what was gathered is lost, but the turn must pass on.
  }
  std::lock_guard<std::mutex> lock(mutex_);
  finished_[turn] = true;
  // The turn passes on over every converter that is already done; each
  // shows what it held when its turn comes.
  while (current_ < finished_.size() && finished_[current_]) {
    ++current_;
    if (current_ == held_.size()) break;
    out_.write(held_[current_]);
    shown_[current_] += held_[current_].size();
    std::string().swap(held_[current_]);
  }
  turn_passed_.notify_all();
}

void ConsoleTurns::fall_back_from(std::size_t turn) {
  std::lock_guard<std::mutex> lock(mutex_);
  fall_back_from_ = std::min(fall_back_from_, turn);
  turn_passed_.notify_all();
}

void ConsoleTurns::drop(std::size_t turn) {
  slots_[turn]->discard();
  std::lock_guard<std::mutex> lock(mutex_);
  std::string().swap(held_[turn]);
  skip_[turn] = shown_[turn];
}

}  // namespace g2x
