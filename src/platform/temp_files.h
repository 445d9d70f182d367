// What both platforms share about the temporary files of documents: their
// names, and the list a stop handler removes.
#ifndef GAUGE2XML_PLATFORM_TEMP_FILES_H_
#define GAUGE2XML_PLATFORM_TEMP_FILES_H_

#include <mutex>
#include <string_view>

#include "platform/platform.h"

namespace platform::temp_files {

/// "<target>.<pid>.tmp" for a document that is its own file, and
/// "<target>.<pid>.<document name>.tmp" for one that leads elsewhere (a
/// link), so that neither two runs nor two documents of one run that lead
/// to the same file share a temporary file.
Path name_for(const Path& target, unsigned long pid, const Path& document);

/// The process that made `entry`, when it is a temporary file of the
/// document named `document_name` (file name only); 0 otherwise.
unsigned long owner_of(std::basic_string_view<PathChar> entry,
                       std::basic_string_view<PathChar> document_name);

/// Holds the stop signals back on this thread for as long as it lives, so
/// that no stop handler runs on it meanwhile. Nests. Each platform has its
/// own: on Windows the handler runs on a thread of its own, and this does
/// nothing.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  unsigned held_ = 0;  // the stop signals this one held back, a bit each
};

/// The lock over the slots that track() and untrack() change, taken with
/// the stop signals held back: a stop handler never runs on a thread that
/// holds it, so it may be waited for from anywhere. Nothing that allocates
/// or waits for another lock runs under it.
class SlotsLock {
 public:
  SlotsLock();

 private:
  StopSignalsHeld held_;
  std::unique_lock<std::mutex> lock_;
};

/// Tracks a temporary file for remove_all(), before it is created. Returns
/// false when every slot is taken; the file is then only cleaned up by a
/// later run. Thread-safe. It allocates, so it is called before a creation
/// that a stop handler waits for begins, not in it.
bool track(const Path& path);
/// Allocates nothing, so it may be called where track() may not.
void untrack(const Path& path);
/// Whether `path` is a tracked (live) temporary file of this process.
bool is_tracked(const Path& path);

/// Removes every tracked file with `remove`. Async-signal-safe.
void remove_all(int (*remove)(const PathChar*));

/// What a failed open of a document gives: kShortOfResources where the
/// process ran short of descriptors or memory (`error`, the system's error
/// number), kCannotOpen otherwise.
OutputOpen cannot_open(int error);

/// Opens the document itself for writing, as a plain open would: where no
/// temporary file can stand in for it.
OutputOpen open_in_place(const Path& document, OutputFile* out);

}  // namespace platform::temp_files

#endif  // GAUGE2XML_PLATFORM_TEMP_FILES_H_
