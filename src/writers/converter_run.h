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

/// Scans the root path in `files`, writes the document's frame into `data_folder`
/// (none: the document cannot be opened) and, for every batch folder whose
/// probe type belongs to the family, the batch elements of its sets. A
/// batch folder that cannot be loaded ends the run there; the document then
/// is finished as far as it got. The folders are loaded through `source`,
/// and the document written through `files`.
void run_converter(platform::Console& console, platform::FileSystem& files,
                   const platform::Path& root, const std::optional<platform::Path>& data_folder,
                   const Family& family, BatchSource& source);

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_CONVERTER_RUN_H_
