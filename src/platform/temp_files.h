// What both platforms share about the temporary files of documents: their
// names, the list a stop handler removes, and what committing or discarding
// a document does with them.
#ifndef GAUGE2XML_PLATFORM_TEMP_FILES_H_
#define GAUGE2XML_PLATFORM_TEMP_FILES_H_

#include <mutex>
#include <string_view>
#include <utility>

#include "platform/file_system.h"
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

/// Puts the closed temporary file `temp` in the place of `document` in one
/// step, keeping the old document's permissions; removes it when that
/// fails. Either way it is no longer tracked. Each system has its own.
bool replace_document(const Path& temp, const Path& document);

/// Removes the temporary file `temp` and stops tracking it. Each system has
/// its own.
void remove_temp_file(const Path& temp);

/// A document as both systems write it: to a temporary file that commit()
/// puts in the document's place, or, where none can stand in for it, to the
/// document itself. The system's class does the writes; its destructor
/// calls discard().
class TempDocument : public DocumentFile {
 public:
  bool commit() override;
  void discard() override;

 protected:
  /// Writes go to `written`: a temporary file that replaces `document` at
  /// the commit, or the document itself (`in_place`).
  TempDocument(Path written, Path document, bool in_place)
      : written_(std::move(written)), document_(std::move(document)), in_place_(in_place) {}
  /// The file the writes go to.
  const Path& written() const { return written_; }

 private:
  Path written_;  // empty once committed or discarded
  const Path document_;
  const bool in_place_;
};

}  // namespace platform::temp_files

#endif  // GAUGE2XML_PLATFORM_TEMP_FILES_H_
