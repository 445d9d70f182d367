// What the person at the console is told on standard error after a run: the
// warnings and the closing summary. Standard output, the console contract,
// never carries them.
#ifndef GAUGE2XML_DRIVER_SUMMARY_H_
#define GAUGE2XML_DRIVER_SUMMARY_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/platform.h"
#include "writers/converter_run.h"
#include "writers/family.h"

namespace g2x {

/// Whether some converter read the root and none found a batch folder in it.
bool root_held_no_batch(std::span<const ConverterReport> reports);

/// Whether any converter failed: the root not read, a batch folder not
/// loaded, a document not written or not replaced, out of memory.
bool any_converter_failed(std::span<const ConverterReport> reports);

/// Warns that `extra` arguments after the root `root` were ignored.
void warn_extra_arguments(platform::Console& hints, std::string_view root, std::size_t extra);

/// Writes the closing summary: a warning when the root `root` held no batch
/// folder, the folder that holds the documents (`folder`, a full path;
/// nothing when there is none), and each family's document as replaced,
/// with its number of batches, or kept and why. `reports` follow
/// `families`.
void write_summary(platform::Console& hints, std::span<const Family> families,
                   std::span<const ConverterReport> reports, std::string_view root,
                   const std::optional<std::string>& folder);

}  // namespace g2x

#endif  // GAUGE2XML_DRIVER_SUMMARY_H_
