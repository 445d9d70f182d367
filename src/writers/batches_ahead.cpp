#include "writers/batches_ahead.h"

#include <algorithm>
#include <optional>

namespace g2x {

void BatchAhead::HeldConsole::write(std::string_view more) {
  if (more.size() > kMostConsoleText - std::min(text.size(), kMostConsoleText)) {
    throw MarkupFull{};
  }
  text.append(more);
}

bool BatchAhead::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::kPending) return false;
  state_ = State::kTaken;
  return true;
}

void BatchAhead::render_held() noexcept {
  State end = State::kFailed;
  try {
    const Batch batch(load_->texts, folder_name_);
    (*render_)(console_, doc_, *writer_, batch);
    std::optional<MemoryReservation> held =
        source_.try_hold(doc_.held_size() + console_.text.size());
    if (held) {
      memory_ = std::move(*held);
      end = State::kStood;
    }
  } catch (...) {
    // Rendered again in turn, where whatever failed fails as one pass.
  }
  if (end == State::kFailed) {
    doc_.release();
    std::string().swap(console_.text);
    writer_.reset();
  }
  load_.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = end;
  changed_.notify_all();
}

bool BatchAhead::rendering() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::kTaken;
}

bool BatchAhead::wait_stood() {
  close();
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::kStood;
}

void BatchAhead::close() noexcept {
  // What goes, once the lock is let go.
  std::shared_ptr<const FolderLoad> dropped;
  MemoryReservation given_back;
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ == State::kPending) {
    state_ = State::kFailed;
    dropped = std::move(load_);
  }
  changed_.wait(lock, [&] { return state_ != State::kTaken; });
  given_back = std::move(memory_);
}

}  // namespace g2x
