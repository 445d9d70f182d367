// A converter's batches rendered ahead of their turn on the pool's workers,
// each into memory, for the converter to write in its turn: the same bytes
// and console text as one thread gives.
#ifndef GAUGE2XML_WRITERS_BATCHES_AHEAD_H_
#define GAUGE2XML_WRITERS_BATCHES_AHEAD_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "reader/batch_folders.h"
#include "writers/family.h"
#include "writers/held_console.h"
#include "writers/job_slots.h"
#include "writers/markup.h"
#include "writers/memory_budget.h"

namespace g2x {

/// Writes the batch elements of every set of `batch` through `writer`,
/// the gauge elements already written, without pieces.
using RenderBatch =
    std::function<void(platform::Console& console, Markup& doc, SetWriter& writer,
                       const Batch& batch)>;

/// One batch of a converter's family, rendered ahead of its turn into its
/// own console text and bytes by a writer that carries into it what the
/// batches before it leave, worked out from their input. Whoever takes it
/// first renders it: a worker, or the converter's thread while it waits for
/// another. In its turn the converter writes what it left and goes on with
/// its writer, or renders the batch itself where it did not stand (out of
/// memory, or more than it may hold).
///
/// Shared by the converter and the job that renders it; safe from any
/// thread. `render` must outlive it, or close() must have returned.
class BatchAhead {
 public:
  /// A rendering that would hold more document bytes or console text than
  /// these does not stand: it is not worth the memory.
  static constexpr std::size_t kMostBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMostConsoleText = std::size_t{256} << 10;

  /// Renders into `buffer`, whose memory a rendering written before may
  /// leave: fresh memory for every batch would be paid in page faults. What
  /// a rendering holds is counted against `budget` (which must outlive its
  /// close()) once rendered; one that does not fit does not stand.
  BatchAhead(std::shared_ptr<const FolderLoad> load, std::string folder_name,
             std::unique_ptr<SetWriter> writer, const RenderBatch* render, Markup buffer,
             MemoryBudget& budget)
      : load_(std::move(load)), folder_name_(std::move(folder_name)),
        writer_(std::move(writer)), render_(render), budget_(budget),
        doc_(std::move(buffer)) {
    doc_.hold_at_most(kMostBytes);
  }
  BatchAhead(const BatchAhead&) = delete;
  BatchAhead& operator=(const BatchAhead&) = delete;

  /// A worker's job: renders the batch unless someone took it.
  void run() noexcept {
    if (slot_.take(0, true)) render_held();
  }

  /// Takes the batch, pending, to be rendered by the caller, the
  /// converter's thread; false once someone else has it.
  bool take() { return slot_.take(0, false); }

  /// Renders a taken batch into memory and tells whoever waits.
  void render_held() noexcept;

  /// Whether someone renders it now.
  bool rendering() { return slot_.running(0); }

  /// In its turn, on the converter's thread: waits while someone renders
  /// it; whether it stood, and its console text, bytes and writer (which
  /// then carries on from the batch) are the converter's to use. Where it
  /// did not, or was still pending, no one renders it from here on and the
  /// converter renders it itself.
  bool wait_stood();

  /// No one renders it once this returns: it is taken where it was
  /// pending, and waited for where it was being rendered. Its load and the
  /// memory counted for it are let go, so that a job left queued holds
  /// nothing of the run.
  void close() noexcept;

  /// Its buffer with the bytes it rendered, which may be handed over to the
  /// document; once no one renders it.
  Markup take_buffer() { return std::move(doc_); }

  const std::string& console_text() const { return console_.text; }
  std::string_view bytes() const { return doc_.held(); }
  std::unique_ptr<SetWriter> take_writer() { return std::move(writer_); }

 private:
  // Let go once no one renders the batch any more.
  std::shared_ptr<const FolderLoad> load_;
  const std::string folder_name_;
  std::unique_ptr<SetWriter> writer_;  // let go where it did not stand
  const RenderBatch* const render_;
  MemoryBudget& budget_;
  MemoryReservation memory_;  // for what a rendering that stood holds
  // Written by whoever took it, read once it is done.
  HeldConsole console_{kMostConsoleText};
  Markup doc_;
  JobSlots slot_{1};  // done: the rendering stood
};

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_BATCHES_AHEAD_H_
