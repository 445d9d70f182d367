// What both platforms share about the temporary files of documents: their
// names, and the list a signal handler removes.
#ifndef GAUGE2XML_PLATFORM_TEMP_FILES_H_
#define GAUGE2XML_PLATFORM_TEMP_FILES_H_

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform::temp_files {

/// "<document>.<pid>.tmp": one name per document and process, so that
/// runs at the same time never share a temporary file.
std::string name_for(const std::string& document, unsigned long pid);

/// The process that made `entry`, when it is a temporary file of the
/// document named `document_name` (file name only); 0 otherwise.
unsigned long owner_of(std::string_view entry, std::string_view document_name);

/// Tracks a temporary file for remove_all(). Returns false when every slot
/// is taken; the file is then only cleaned up by a later run.
bool track(const std::string& path);
void untrack(const std::string& path);

/// Removes every tracked file with `remove`. Async-signal-safe.
void remove_all(int (*remove)(const char*));

/// Opens the document itself for writing, as a plain open would: where no
/// temporary file can stand in for it.
OutputOpen open_in_place(const std::string& document, OutputFile* out);

}  // namespace platform::temp_files

#endif  // GAUGE2XML_PLATFORM_TEMP_FILES_H_
