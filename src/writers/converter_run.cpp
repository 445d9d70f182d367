#include "writers/converter_run.h"

#include <deque>
#include <new>
#include <optional>
#include <vector>

#include "reader/header.h"
#include "text/messages.h"
#include "text/paths.h"
#include "writers/document_frame.h"
#include "writers/pa2.h"
#include "writers/set_elements.h"

namespace g2x {
namespace {

// Looking ahead for a batch that decides what goes behind the gauge
// elements stops after this many folders or once this many bytes are
// loaded: they are held while the first batch is written.
constexpr std::size_t kMostFoldersAhead = 8;
constexpr std::uint64_t kMostBytesAhead = std::uint64_t{4} << 20;

// A converter's batch folders in order, some loaded ahead of their turn.
// Holds references to what it is given, which must outlive it.
class FolderQueue {
 public:
  FolderQueue(BatchSource& source, const BatchFolders& folders)
      : source_(source), folders_(folders) {}

  bool done() const { return next_ == folders_.names.size(); }
  const platform::Path& name() const { return folders_.names[next_]; }

  // The next folder, which then is taken.
  HeldFolder take() {
    HeldFolder held;
    if (ahead_.empty()) {
      held = source_.load_batch_texts(folders_.prefix, folders_.names[next_]);
    } else {
      held = std::move(ahead_.front());
      ahead_.pop_front();
    }
    ++next_;
    return held;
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
      ahead_.push_back(source_.load_batch_texts(folders_.prefix, folders_.names[at]));
    }
    return ahead_[k].load.get();
  }

 private:
  BatchSource& source_;
  const BatchFolders& folders_;
  std::deque<HeldFolder> ahead_;
  std::size_t next_ = 0;
};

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
    bytes += texts.header.size() + texts.statistics.size() + texts.readings.size();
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
                 const PieceWork* pieces, FolderQueue& queue) {
  writer.begin_batch(batch);
  const std::vector<std::int32_t> sets = list_batch_sets(console, batch.texts.statistics);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (gauge_pending) {
      write_gauge_elements(doc, batch.texts.header, family.total_readings_line);
      write_ahead_of_first_element(family, doc, writer, batch.texts, queue);
      gauge_pending = false;
    }
    writer.write_set({doc, console, batch, sets[i], i + 1 == sets.size(), pieces});
  }
  return gauge_pending;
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
  bool gauge_pending = true;
  FolderQueue queue(source, folders);
  while (!queue.done()) {
    const platform::Path& name = queue.name();
    const HeldFolder held = queue.take();
    const FolderLoad& loaded = *held.load;
    if (loaded.failure) {
      report_load_failure(console, family.codes, *loaded.failure);
      report.load_failed = true;
      // The run stops here, but the document is finished as far as it got,
      // so that it stays well-formed.
      break;
    }
    if (family.echo_statistics) {
      messages::write_echo(console, loaded.texts.statistics);
    }
    if (!family.accepts(parse_header_data(loaded.texts.header, "probeType"))) continue;
    const Batch batch{loaded.texts, narrow_path(name)};
    ++report.batches;
    gauge_pending = write_batch(console, family, doc->markup(), *writer, batch, gauge_pending,
                                pieces, queue);
  }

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
