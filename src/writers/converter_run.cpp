#include "writers/converter_run.h"

#include <algorithm>
#include <deque>
#include <new>
#include <optional>
#include <vector>

#include "reader/header.h"
#include "text/messages.h"
#include "text/paths.h"
#include "writers/batches_ahead.h"
#include "writers/document_frame.h"
#include "writers/pa2.h"
#include "writers/pieces_in_order.h"
#include "writers/set_elements.h"

namespace g2x {
namespace {

// Looking ahead for a batch that decides what goes behind the gauge
// elements stops after this many folders or once this many bytes are
// loaded: they are held while the first batch is written.
constexpr std::size_t kMostFoldersAhead = 8;
constexpr std::uint64_t kMostBytesAhead = std::uint64_t{4} << 20;

// Batches rendered ahead of their turn are small ones, and few: their
// folders and renderings are held until their turn (each rendering up to
// BatchAhead's bounds).
constexpr std::size_t kMostBatchesAheadPerWorker = 4;
constexpr std::size_t kMostBatchesAhead = 8;
constexpr std::uint64_t kMostBytesRenderedAhead = std::uint64_t{2} << 20;
constexpr std::uint64_t kMostFolderBytesRenderedAhead = std::uint64_t{512} << 10;

// A batch folder loaded ahead of its turn, and its rendering if one was
// started.
struct QueuedFolder {
  QueuedFolder() = default;
  explicit QueuedFolder(HeldFolder folder) : held(std::move(folder)) {}
  QueuedFolder(QueuedFolder&&) = default;
  QueuedFolder& operator=(QueuedFolder&&) = delete;
  // Nothing renders the batch once it goes.
  ~QueuedFolder() {
    if (rendering) rendering->close();
  }

  HeldFolder held;
  std::shared_ptr<BatchAhead> rendering;
  bool considered = false;  // for rendering ahead
};

// A converter's batch folders in order, some loaded, and some rendered,
// ahead of their turn. Holds references to what it is given, which must
// outlive it; no batch is rendered any more once it goes.
class FolderQueue {
 public:
  FolderQueue(BatchSource& source, const BatchFolders& folders)
      : source_(source), folders_(folders) {}
  FolderQueue(const FolderQueue&) = delete;
  FolderQueue& operator=(const FolderQueue&) = delete;

  bool done() const { return next_ == folders_.names.size(); }
  const platform::Path& name() const { return folders_.names[next_]; }

  // The next folder, which then is taken.
  QueuedFolder take() {
    if (ahead_.empty()) {
      QueuedFolder loaded(source_.load_batch_texts(folders_.prefix, folders_.names[next_]));
      ++next_;
      return loaded;
    }
    QueuedFolder queued = std::move(ahead_.front());
    ahead_.pop_front();
    ++next_;
    return queued;
  }

  // The folder `k` places after the next one to take, loaded now where it
  // was not, if it holds at most `most_bytes`; none past the last, or where
  // it would hold more or its size cannot be looked up.
  const FolderLoad* peek(std::size_t k, std::uint64_t most_bytes) {
    while (ahead_.size() <= k) {
      const std::size_t at = next_ + ahead_.size();
      if (at == folders_.names.size()) return nullptr;
      const std::optional<std::uint64_t> size =
          source_.folder_size(folders_.prefix, folders_.names[at]);
      if (!size || *size > most_bytes) return nullptr;
      ahead_.emplace_back(source_.load_batch_texts(folders_.prefix, folders_.names[at]));
    }
    return ahead_[k].held.load.get();
  }

  void render_ahead(const Family& family, const SetWriter& writer, WorkPool& pool,
                    const RenderBatch& render);

  // Keeps the buffer of a rendering written out for a later one.
  void give_back(Markup buffer) noexcept {
    try {
      spare_.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
      buffer.release();
    }
  }

  // While a worker renders the batch of `waited`, renders what waits
  // behind it.
  void render_behind(BatchAhead& waited) {
    for (QueuedFolder& queued : ahead_) {
      if (!waited.rendering()) return;
      if (queued.rendering && queued.rendering->take()) queued.rendering->render_held();
    }
  }

 private:
  std::unique_ptr<SetWriter> carried_into(const Family& family, const SetWriter& writer,
                                          std::size_t k);

  BatchSource& source_;
  const BatchFolders& folders_;
  std::deque<QueuedFolder> ahead_;
  std::vector<Markup> spare_;  // buffers of renderings written out
  std::size_t next_ = 0;
  // What writing the folders before `chained_` carries over; stale once
  // the converter passed it.
  std::unique_ptr<SetWriter> chain_;
  std::size_t chained_ = 0;
};

// A writer carrying into the folder `k` places after the next one to take
// what writing every folder before it carries over, worked out from their
// input; `writer` carries what the folders before the next one left. The
// folders up to `k` are loaded. None where one of them could not be.
std::unique_ptr<SetWriter> FolderQueue::carried_into(const Family& family,
                                                     const SetWriter& writer, std::size_t k) {
  if (!chain_ || chained_ < next_) {
    chain_ = writer.copy_carried();
    chained_ = next_;
  }
  try {
    for (; chained_ < next_ + k; ++chained_) {
      const FolderLoad& load = *ahead_[chained_ - next_].held.load;
      if (load.failure) return nullptr;
      if (family.accepts(parse_header_data(load.texts.header, "probeType"))) {
        chain_->pass_over(load.texts);
      }
    }
  } catch (...) {
    chain_.reset();  // passed over part of a folder
    throw;
  }
  return chain_->copy_carried();
}

// Loads the small folders after the next one to take, a few, and has the
// batches of the family among them rendered on `pool`'s workers. Looks no
// further than a folder that cannot be loaded, which ends the run, and
// gives up short of memory: each batch is then loaded in its turn.
void FolderQueue::render_ahead(const Family& family, const SetWriter& writer, WorkPool& pool,
                               const RenderBatch& render) {
  const std::size_t most =
      std::min(kMostBatchesAheadPerWorker * pool.workers(), kMostBatchesAhead);
  std::uint64_t bytes = 0;
  for (std::size_t k = 1; k <= most; ++k) {
    const FolderLoad* load = nullptr;
    try {
      load = peek(k, kMostFolderBytesRenderedAhead);
    } catch (const std::bad_alloc&) {
      return;
    }
    if (load == nullptr || load->failure) return;
    // A folder the PA2 look-ahead loaded may be larger.
    const std::uint64_t folder_bytes = load->texts.bytes();
    bytes += folder_bytes;
    if (folder_bytes > kMostFolderBytesRenderedAhead || bytes > kMostBytesRenderedAhead) return;
    QueuedFolder& queued = ahead_[k];
    if (queued.considered) continue;
    queued.considered = true;
    try {
      if (!family.accepts(parse_header_data(load->texts.header, "probeType"))) continue;
      std::unique_ptr<SetWriter> ahead = carried_into(family, writer, k);
      if (!ahead) return;
      Markup buffer;
      if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
      }
      queued.rendering = std::make_shared<BatchAhead>(queued.held.load,
                                                      narrow_path(folders_.names[next_ + k]),
                                                      std::move(ahead), &render, std::move(buffer),
                                                      source_);
    } catch (const std::bad_alloc&) {
      return;
    }
    std::shared_ptr<BatchAhead> rendering = queued.rendering;
    if (!pool.submit([rendering] { rendering->run(); })) return;
  }
}

// Before the document's first batch element, with the gauge elements just
// written: where a batch further on decides what goes behind them, it is
// written now rather than moved there once the document is closed. Looks
// no further than a folder that cannot be loaded, which ends the run, and
// not at all short of memory: the move after closing stays for that. What
// it loads is sized first, so that it holds little beside the first batch.
void write_ahead_of_first_element(const Family& family, Markup& doc, SetWriter& writer,
                                  const BatchTexts& first, FolderQueue& queue) {
  if (!writer.looks_ahead() || writer.wants_batch_ahead(first)) return;
  std::uint64_t bytes = 0;
  for (std::size_t k = 0; k < kMostFoldersAhead; ++k) {
    const FolderLoad* later = nullptr;
    try {
      later = queue.peek(k, kMostBytesAhead - bytes);
    } catch (const std::bad_alloc&) {
      return;
    }
    if (later == nullptr || later->failure) return;
    const BatchTexts& texts = later->texts;
    bytes += texts.bytes();
    if (bytes > kMostBytesAhead) return;
    if (family.accepts(parse_header_data(texts.header, "probeType")) &&
        writer.wants_batch_ahead(texts)) {
      writer.write_ahead(doc, texts);
      return;
    }
  }
}

// The batch elements of every set the statistics list; the gauge elements
// go in before the document's first batch element. Returns whether they are
// still to be written.
bool write_batch(platform::Console& console, const Family& family, Markup& doc,
                 SetWriter& writer, const Batch& batch, bool gauge_pending,
                 const PieceWork* pieces, FolderQueue* queue) {
  writer.begin_batch(batch);
  const std::vector<std::int32_t> sets = list_batch_sets(console, batch.texts.statistics);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (gauge_pending) {
      write_gauge_elements(doc, batch.texts.header, family.total_readings_line);
      write_ahead_of_first_element(family, doc, writer, batch.texts, *queue);
      gauge_pending = false;
    }
    writer.write_set({doc, console, batch, sets[i], i + 1 == sets.size(), pieces});
  }
  return gauge_pending;
}

// In the turn of a batch rendered ahead: writes what its rendering left,
// once done, and goes on with its writer. False where it did not stand, and
// the batch is to be rendered in turn.
bool write_rendered(platform::Console& console, Markup& doc,
                    std::unique_ptr<SetWriter>& writer, FolderQueue& queue,
                    BatchAhead& rendered) {
  queue.render_behind(rendered);
  const bool stood = rendered.wait_stood();
  if (stood) {
    console.write(rendered.console_text());
    doc.stored(rendered.bytes());
    writer = rendered.take_writer();
  }
  queue.give_back(rendered.take_buffer());
  return stood;
}

struct BatchesWritten {
  std::size_t batches = 0;   // of the family
  bool load_failed = false;  // a folder could not be loaded: the run ended there
};

// The batch elements of the family's batches among `folders`, in order,
// through `writer`; once the gauge elements are written and the
// converter's turn has come, the batches of small folders ahead are
// rendered on the pool's workers where there are any.
BatchesWritten write_batches(platform::Console& console, const Family& family, Markup& doc,
                             std::unique_ptr<SetWriter>& writer, BatchSource& source,
                             const BatchFolders& folders, const PieceWork* pieces) {
  BatchesWritten written;
  bool gauge_pending = true;
  WorkPool* const pool =
      pieces != nullptr && pieces->pool->workers() != 0 && family.renders_ahead
          ? pieces->pool
          : nullptr;
  const RenderBatch render = [&family](platform::Console& ahead_console, Markup& ahead_doc,
                                       SetWriter& ahead_writer, const Batch& batch) {
    write_batch(ahead_console, family, ahead_doc, ahead_writer, batch, false, nullptr, nullptr);
  };
  FolderQueue queue(source, folders);
  while (!queue.done()) {
    // Only the converter in turn, which the others wait for, has batches
    // rendered ahead: the others are ahead of their turn anyway.
    if (pool != nullptr && !gauge_pending && source.in_turn()) {
      queue.render_ahead(family, *writer, *pool, render);
    }
    const platform::Path& name = queue.name();
    const QueuedFolder queued = queue.take();
    const FolderLoad& loaded = *queued.held.load;
    if (loaded.failure) {
      report_load_failure(console, family.codes, *loaded.failure);
      written.load_failed = true;
      // The run stops here, but the document is finished as far as it got,
      // so that it stays well-formed.
      break;
    }
    if (family.echo_statistics) {
      messages::write_echo(console, loaded.texts.statistics);
    }
    if (!family.accepts(parse_header_data(loaded.texts.header, "probeType"))) continue;
    ++written.batches;
    if (queued.rendering && write_rendered(console, doc, writer, queue, *queued.rendering)) {
      continue;
    }
    const Batch batch{loaded.texts, narrow_path(name)};
    gauge_pending =
        write_batch(console, family, doc, *writer, batch, gauge_pending, pieces, &queue);
  }
  return written;
}

}  // namespace

ConverterReport run_converter(platform::Console& console, platform::FileSystem& files,
                              const platform::Path& root,
                              const std::optional<platform::Path>& data_folder,
                              const Family& family, BatchSource& source,
                              const PieceWork* pieces) {
  ConverterReport report;
  std::optional<BatchFolderScan> open = scan_batch_folders(console, files, root, family.codes);
  if (!open) return report;
  // The document is opened once the root's listing has started, before the
  // batch folders are listed.
  std::unique_ptr<DownloadDocument> doc = open_download_document(
      console, files, data_folder, family.file_name, family.protocol_line);
  if (!doc) {
    report.fate = DocumentFate::kCannotOpen;
    return report;
  }
  const BatchFolders folders = collect_batch_folders(std::move(*open));
  report.batch_folders = folders.names.size();

  std::unique_ptr<SetWriter> writer = family.make_writer(family);
  const BatchesWritten written =
      write_batches(console, family, doc->markup(), writer, source, folders, pieces);
  report.batches = written.batches;
  report.load_failed = written.load_failed;

  switch (close_download_document(console, *doc, [&](platform::DocumentFile& closed_file) {
    if (!family.pa2_pass) return FinishStep::kDone;
    return relocate_pa2_block(console, family.codes.name, closed_file, *family.pa2_pass,
                              writer->wrote_pa2_block());
  })) {
    case DocumentEnd::kReplaced:
      report.fate = DocumentFate::kReplaced;
      break;
    case DocumentEnd::kWriteFailed:
      report.fate = DocumentFate::kWriteFailed;
      break;
    case DocumentEnd::kReplaceFailed:
      report.fate = DocumentFate::kReplaceFailed;
      break;
  }
  return report;
}

}  // namespace g2x
