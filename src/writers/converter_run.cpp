#include "writers/converter_run.h"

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

// The batch elements of every set the statistics list; the gauge elements
// go in before the document's first batch element. Returns whether they are
// still to be written.
bool write_batch(platform::Console& console, const Family& family, Markup& doc,
                 SetWriter& writer, const Batch& batch, bool gauge_pending, const PieceWork* pieces) {
  writer.begin_batch(batch);
  const std::vector<std::int32_t> sets = list_batch_sets(console, batch.texts.statistics);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (gauge_pending) {
      write_gauge_elements(doc, batch.texts.header, family.total_readings_line);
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
  for (const platform::Path& name : folders.names) {
    const HeldFolder held = source.load_batch_texts(folders.prefix, name);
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
    gauge_pending =
        write_batch(console, family, doc->markup(), *writer, batch, gauge_pending, pieces);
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
