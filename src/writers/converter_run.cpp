#include "writers/converter_run.h"

#include <optional>
#include <vector>

#include "reader/header.h"
#include "writers/document_frame.h"
#include "writers/set_elements.h"

namespace g2x {
namespace {

// A loaded batch folder, and the memory the converter holds for it.
struct HeldFolder {
  std::shared_ptr<const FolderLoad> load;
  MemoryReservation memory;
};

// Side by side, a batch of the converter's own family costs its readings
// twice over while it is written: the text and the readings index.
constexpr std::uint64_t kHeldPerReadingsByte = 2;

// Loads a batch folder as every converter loads it: header, readings and
// statistics, stopping at the first failure. The readings of another
// family's batch are only read through unless they are kept for the
// converters beside this one; those of the converter's own family are
// kept once they fit the memory of the converters running side by side.
HeldFolder load_folder(const BatchFolders& folders, const platform::Path& name,
                       const Family& family, const BatchSource& source) {
  HeldFolder held;
  auto load = [&](std::size_t room) {
    return read_batch_folder(
        folders.prefix, name, [&](std::string_view header, std::uint64_t size) {
          if (!family.accepts(parse_header_data(header, "probeType"))) return size <= room;
          if (source.shared != nullptr) {
            held.memory = source.shared->reserve(
                source.converter, static_cast<std::size_t>(size * kHeldPerReadingsByte));
          }
          return true;
        });
  };
  if (source.shared != nullptr) held.load = source.shared->take(source.converter, name, load);
  if (held.load == nullptr) held.load = std::make_shared<const FolderLoad>(load(0));
  return held;
}

// The batch elements of every set the statistics list; the gauge elements
// go in before the document's first batch element. Returns whether they are
// still to be written.
bool write_batch(platform::Console& console, const Family& family, Markup& doc,
                 SetWriter& writer, const Batch& batch, bool gauge_pending) {
  writer.begin_batch(batch);
  const std::vector<std::int32_t> sets = list_batch_sets(console, batch.texts.statistics);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (gauge_pending) {
      write_gauge_elements(doc, batch.texts.header, family.total_readings_line);
      gauge_pending = false;
    }
    writer.write_set({doc, console, batch, sets[i], i + 1 == sets.size()});
  }
  return gauge_pending;
}

}  // namespace

bool run_converter(platform::Console& console, const platform::Path& root,
                   const std::optional<platform::Path>& data_folder, const Family& family,
                   const BatchSource& source) {
  std::unique_ptr<DownloadDocument> doc;
  std::optional<BatchFolders> folders =
      scan_batch_folders(console, root, family.codes, [&] {
        doc = DownloadDocument::open(console, data_folder, family.file_name,
                                     family.protocol_line);
        return doc != nullptr;
      });
  if (!folders) return false;

  std::unique_ptr<SetWriter> writer = family.make_writer();
  bool gauge_pending = true;
  bool stopped = false;
  for (const platform::Path& name : folders->names) {
    const HeldFolder held = load_folder(*folders, name, family, source);
    const std::shared_ptr<const FolderLoad>& loaded = held.load;
    if (loaded->failure) {
      report_load_failure(console, family.codes, *loaded->failure);
      // The run stops here, but the document is finished as far as it got,
      // so that it stays well-formed.
      stopped = true;
      break;
    }
    if (family.echo_statistics) {
      console.write("[");
      console.write(loaded->texts.statistics);
      console.write("]\n");
    }
    if (!family.accepts(parse_header_data(loaded->texts.header, "probeType"))) continue;
    const Batch batch{loaded->texts, narrow_path(name)};
    gauge_pending = write_batch(console, family, doc->markup(), *writer, batch, gauge_pending);
  }

  const bool finished = doc->finish(console, [&](const platform::Path& closed_file) {
    return writer->finish_document(console, closed_file);
  });
  return finished && !stopped;
}

}  // namespace g2x
