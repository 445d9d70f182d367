// One converter run: a family's document written from every batch folder of
// its family under the root path.
#ifndef GAUGE2XML_WRITERS_CONVERTER_RUN_H_
#define GAUGE2XML_WRITERS_CONVERTER_RUN_H_

#include <cstddef>
#include <optional>

#include "platform/platform.h"
#include "reader/batch_source.h"
#include "writers/family.h"

namespace g2x {

struct PieceWork;

/// What became of a converter's document.
enum class DocumentFate {
  kReplaced,
  kRootUnreadable,  // the root could not be listed: the document was not opened
  kCannotOpen,      // the document could not be opened for writing
  kWriteFailed,     // a write failed: the old document stays
  kReplaceFailed,   // the new document could not take the old one's place
  kOutOfMemory,     // the converter ran out of memory: the old document stays
};

/// How one converter's run ended, for the closing summary and the exit
/// status.
struct ConverterReport {
  DocumentFate fate = DocumentFate::kRootUnreadable;
  std::size_t batch_folders = 0;  // the batch folders the root holds
  std::size_t batches = 0;        // those of the family, written into the document
  bool load_failed = false;       // a batch folder could not be loaded: the run ended there

  /// Whether anything went wrong that the converter reported.
  bool failed() const { return fate != DocumentFate::kReplaced || load_failed; }
};

/// Scans the root path in `files`, writes the document's frame into `data_folder`
/// (none: the document cannot be opened) and, for every batch folder whose
/// probe type belongs to the family, the batch elements of its sets. A
/// batch folder that cannot be loaded ends the run there; the document then
/// is finished as far as it got. The folders are loaded through `source`,
/// and the document written through `files`. With `pieces`, large sets
/// are rendered in pieces side by side; the bytes are those of one pass.
ConverterReport run_converter(platform::Console& console, platform::FileSystem& files,
                              const platform::Path& root,
                              const std::optional<platform::Path>& data_folder,
                              const Family& family, BatchSource& source,
                              const PieceWork* pieces = nullptr);

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_CONVERTER_RUN_H_
