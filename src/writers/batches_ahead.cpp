#include "writers/batches_ahead.h"

#include <optional>

namespace g2x {

void BatchAhead::render_held() noexcept {
  bool stood = false;
  try {
    const Batch batch(load_->texts, folder_name_);
    (*render_)(console_, doc_, *writer_, batch);
    std::optional<MemoryReservation> held =
        budget_.try_hold(doc_.held_size() + console_.text.size());
    if (held) {
      memory_ = std::move(*held);
      stood = true;
    }
  } catch (...) {
    // Rendered again in turn, where whatever failed fails as one pass.
  }
  if (!stood) {
    doc_.release();
    std::string().swap(console_.text);
    writer_.reset();
  }
  load_.reset();
  slot_.finish(0, stood);
}

bool BatchAhead::wait_stood() {
  close();
  return slot_.wait(0);
}

void BatchAhead::close() noexcept {
  slot_.close();
  // No one renders it any more: what it holds goes.
  load_.reset();
  MemoryReservation given_back = std::move(memory_);
}

}  // namespace g2x
