#include "writers/converter_run.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "reader/header.h"
#include "text/messages.h"
#include "text/paths.h"
#include "writers/folder_window.h"
#include "writers/pa2.h"
#include "writers/pieces_in_order.h"
#include "writers/set_elements.h"

namespace g2x {
namespace {

// Batches rendered ahead of their turn are small ones, and few: their
// folders and renderings are held until their turn. They are looked for
// among the next folders of any family, which the other converters render.
constexpr std::size_t kMostBatchesAheadPerWorker = 4;
constexpr std::size_t kMostBatchesAhead = 8;
constexpr std::size_t kMostFoldersRenderedAhead = 16;
constexpr std::uint64_t kMostBytesRenderedAhead = std::uint64_t{2} << 20;
constexpr std::uint64_t kMostFolderBytesRenderedAhead = std::uint64_t{512} << 10;
// What a batch rendered ahead may hold: more is not worth the memory.
constexpr std::size_t kMostBatchBytes = std::size_t{1} << 20;
constexpr std::size_t kMostBatchConsoleText = std::size_t{256} << 10;
// What a range of a batch's sets rendered ahead of its turn may hold, of
// bytes and of console text each.
constexpr std::size_t kMostSetRangeBytes = std::size_t{1} << 20;

bool of_family(const Family& family, const BatchTexts& texts) {
  return family.accepts(parse_header_data(texts.header, "probeType"));
}

// The batch elements of every set the statistics list, without pieces and
// the gauge elements written: a batch rendered ahead of its turn.
void render_whole_batch(platform::Console& console, Markup& doc, SetWriter& writer,
                        const Batch& batch) {
  writer.begin_batch(batch);
  const std::vector<std::int32_t> sets = list_batch_sets(console, batch.texts.statistics);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    writer.write_set({doc, console, batch, sets[i], i + 1 == sets.size(), nullptr});
  }
}

}  // namespace

ConverterRun::ConverterRun(const Family& family, platform::Console& console,
                           const PieceWork* pieces, MemoryBudget* behind)
    : family_(family), console_(console), pieces_(pieces), behind_(behind) {}

// No batch is rendered any more once the run goes: `ahead_` closes as it
// goes.
ConverterRun::~ConverterRun() = default;

bool ConverterRun::open(platform::FileSystem& files, int scan_error,
                        const std::optional<platform::Path>& data_folder) {
  if (scan_error != 0) {
    report_scan_failure(console_, family_.codes, scan_error);
    return false;
  }
  doc_ = open_download_document(console_, files, data_folder, family_.file_name,
                                family_.protocol_line);
  if (!doc_) {
    report_.fate = DocumentFate::kCannotOpen;
    return false;
  }
  if (behind_ != nullptr && pieces_ != nullptr && pieces_->pool->workers() != 0) {
    doc_->write_behind(*pieces_->pool, *behind_);
  }
  writer_ = family_.make_writer(family_);
  return true;
}

// A writer carrying into folder `k` what writing every folder before it
// carries over, worked out from their input; the run's writer carries what
// the folders before the next one left. The folders up to `k` are loaded.
// None where one of them could not be.
std::unique_ptr<SetWriter> ConverterRun::carried_into(std::size_t k, FolderSource& source) {
  if (!chain_ || chained_ < next_) {
    chain_ = writer_->copy_carried();
    chained_ = next_;
  }
  try {
    for (; chained_ < k; ++chained_) {
      const std::shared_ptr<const FolderLoad> load = source.load(chained_);
      if (load->failure) return nullptr;
      if (of_family(family_, load->texts)) chain_->pass_over(load->texts);
    }
  } catch (...) {
    chain_.reset();  // passed over part of a folder
    throw;
  }
  return chain_->copy_carried();
}

// Loads the small folders after `k`, a few, and has the batches of the
// family among them rendered on the pool's workers. Looks no further than
// a folder that cannot be loaded, which ends the run, and gives up short
// of memory: each batch is then rendered in its turn.
void ConverterRun::render_ahead(std::size_t k, FolderSource& source) {
  if (pieces_ == nullptr || pieces_->pool->workers() == 0 || gauge_pending_ || !doc_) {
    return;
  }
  WorkPool& pool = *pieces_->pool;
  const std::size_t most = std::min(kMostBatchesAheadPerWorker * pool.workers(), kMostBatchesAhead);
  std::uint64_t bytes = 0;
  std::size_t batches = 0;
  for (std::size_t at = k + 1; at <= k + kMostFoldersRenderedAhead && batches < most; ++at) {
    std::shared_ptr<const FolderLoad> load;
    try {
      load = source.peek(at, kMostFolderBytesRenderedAhead);
    } catch (const std::bad_alloc&) {
      return;
    }
    if (load == nullptr || load->failure) return;
    // A folder loaded for its turn may be larger.
    const std::uint64_t folder_bytes = load->texts.bytes();
    if (folder_bytes > kMostFolderBytesRenderedAhead) return;
    if (!of_family(family_, load->texts)) continue;
    ++batches;
    bytes += folder_bytes;
    if (bytes > kMostBytesRenderedAhead) return;
    if (at < considered_) continue;
    considered_ = at + 1;
    if (!queue_batch(at, std::move(load), source)) return;
  }
}

// Queues batch folder `at`, loaded as `load`, to be rendered ahead by a
// writer that carries into it what the folders before it leave. False
// where it was not.
bool ConverterRun::queue_batch(std::size_t at, std::shared_ptr<const FolderLoad> load,
                               FolderSource& source) {
  try {
    if (!ahead_) {
      ahead_ = std::make_unique<JobsInOrder>(
          *pieces_->pool, JobBounds{.bytes = kMostBatchBytes,
                                    .console = kMostBatchConsoleText,
                                    .budget = &source.budget()});
    }
    std::unique_ptr<SetWriter> carried = carried_into(at, source);
    if (!carried) return false;
    auto writer = std::make_shared<std::unique_ptr<SetWriter>>(std::move(carried));
    ahead_writers_[at] = writer;
    std::string name = narrow_path(source.folders().names[at]);
    if (ahead_->queue(at, [load = std::move(load), name = std::move(name), writer](
                              Markup& out, platform::Console& console) {
          render_whole_batch(console, out, **writer, Batch(load->texts, name));
        })) {
      return true;
    }
  } catch (const std::bad_alloc&) {
  }
  ahead_writers_.erase(at);
  return false;
}

// In the turn of batch folder `k`: writes what its rendering ahead left,
// where one did, and goes on with the writer that rendered it. False where
// the batch is to be rendered in turn.
bool ConverterRun::write_rendered(std::size_t k) {
  const auto found = ahead_writers_.find(k);
  if (found == ahead_writers_.end()) return false;
  const std::shared_ptr<std::unique_ptr<SetWriter>> writer = std::move(found->second);
  ahead_writers_.erase(found);
  // Rather than wait, write what waits to be written.
  if (ahead_->rendering(k)) doc_->write_pending();
  // While a worker renders it, render what waits behind it; not where the
  // run has workers enough to write behind, which leaves this thread to
  // load and hand over.
  if (!ahead_->write_out(k, doc_->markup(), console_, behind_ == nullptr)) return false;
  writer_ = std::move(*writer);
  return true;
}

// The batch elements of every set the statistics list; the gauge elements
// go in before the document's first batch element. Returns whether they are
// still to be written.
bool ConverterRun::write_batch(const Batch& batch) {
  Markup& doc = doc_->markup();
  writer_->begin_batch(batch);
  const std::vector<std::int32_t> sets = list_batch_sets(console_, batch.texts.statistics);
  bool gauge_pending = gauge_pending_;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (gauge_pending) {
      write_gauge_elements(doc, batch.texts.header, family_.total_readings_line);
      gauge_pending = false;
    }
    writer_->write_set({doc, console_, batch, sets[i], i + 1 == sets.size(), pieces_});
    if (i == 0 && write_later_sets(batch, sets)) break;
  }
  return gauge_pending;
}

// The sets after the first of a batch of many small ones, in ranges side
// by side on the pool: ahead of its turn a range is written by a copy of
// the writer that goes on from the first set, in its turn by the writer
// itself. False where they are to be written one by one.
bool ConverterRun::write_later_sets(const Batch& batch, const std::vector<std::int32_t>& sets) {
  std::vector<SetRange> ranges;
  std::unique_ptr<const SetWriter> later;
  try {
    ranges = later_set_ranges(pieces_, sets.size(),
                              batch.texts.statistics.size() + batch.texts.readings.size());
    if (ranges.empty()) return false;
    later = writer_->copy_for_later_sets();
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!later) return false;
  Markup& doc = doc_->markup();
  render_jobs_in_order(
      doc, console_, *pieces_, ranges.size(),
      [&](std::size_t j, Markup& out, platform::Console& console) {
        const bool in_turn = &out == &doc;
        std::unique_ptr<SetWriter> copy = in_turn ? nullptr : later->copy_for_later_sets();
        SetWriter& writer = in_turn ? *writer_ : *copy;
        for (std::size_t i = ranges[j].first; i < ranges[j].end; ++i) {
          writer.write_set(
              {out, console, batch, sets[i], i + 1 == sets.size(), in_turn ? pieces_ : nullptr});
        }
      },
      kMostSetRangeBytes);
  return true;
}

bool ConverterRun::write_folder(std::size_t k, FolderSource& source) {
  next_ = k + 1;
  const std::shared_ptr<const FolderLoad> loaded = source.load(k);
  if (loaded->failure) {
    report_load_failure(console_, family_.codes, *loaded->failure);
    report_.load_failed = true;
    // The run stops here, but the document is finished as far as it got,
    // so that it stays well-formed.
    return false;
  }
  if (family_.echo_statistics) messages::write_echo(console_, loaded->texts.statistics);
  if (!of_family(family_, loaded->texts)) return true;
  ++report_.batches;
  if (write_rendered(k)) return true;
  const Batch batch{loaded->texts, narrow_path(source.folders().names[k])};
  gauge_pending_ = write_batch(batch);
  return true;
}

void ConverterRun::finish() {
  if (ahead_) ahead_->close();
  ahead_writers_.clear();
  if (!doc_ || finished_) return;
  finished_ = true;
  finish_download_document(console_, *doc_, [&](platform::DocumentFile& closed_file) {
    if (!family_.pa2_pass) return FinishStep::kDone;
    return relocate_pa2_block(console_, family_.codes.name, closed_file, *family_.pa2_pass,
                              writer_->wrote_pa2_block());
  });
}

ConverterReport ConverterRun::close() {
  finish();
  if (!doc_) return report_;
  switch (commit_download_document(console_, *doc_)) {
    case DocumentEnd::kReplaced:
      report_.fate = DocumentFate::kReplaced;
      break;
    case DocumentEnd::kWriteFailed:
      report_.fate = DocumentFate::kWriteFailed;
      break;
    case DocumentEnd::kReplaceFailed:
      report_.fate = DocumentFate::kReplaceFailed;
      break;
  }
  doc_.reset();
  return report_;
}

ConverterReport run_converter(platform::Console& console, platform::FileSystem& files,
                              const platform::Path& root,
                              const std::optional<platform::Path>& data_folder,
                              const Family& family, const PieceWork* pieces) {
  platform::Outcome<BatchFolderScan> scan = start_batch_folder_scan(files, root);
  // Before the run, which may hold some of it until it goes.
  MemoryBudget budget(FolderWindow::kBudget);
  ConverterRun run(family, console, pieces);
  if (!run.open(files, scan.ok() ? 0 : scan.error(), data_folder)) return run.close();
  const KeptReadings only[] = {{&family}};
  FolderWindow window(files, collect_batch_folders(std::move(scan.value())), budget, only,
                      index_side_by_side(pieces));
  run.set_folder_count(window.folders().names.size());
  for (std::size_t k = 0; k < window.folders().names.size(); ++k) {
    window.forget_before(k);
    run.render_ahead(k, window);
    if (!run.write_folder(k, window)) break;
  }
  return run.close();
}

}  // namespace g2x
