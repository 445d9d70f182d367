// One converter's document, written job by job: a job a batch folder, in
// folder order, each rendered in its turn or ahead of it on the pool.
#ifndef GAUGE2XML_WRITERS_CONVERTER_RUN_H_
#define GAUGE2XML_WRITERS_CONVERTER_RUN_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "reader/batch_folders.h"
#include "writers/document_frame.h"
#include "writers/family.h"
#include "writers/jobs_in_order.h"
#include "writers/memory_budget.h"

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

/// The batch folders of a run, listed once and each loaded once for every
/// converter. Used by the thread that drives the run; what it returns stays
/// valid for as long as its holder keeps it.
class FolderSource {
 public:
  virtual ~FolderSource() = default;
  /// The folders, in order.
  virtual const BatchFolders& folders() const = 0;
  /// Folder `k`'s load, loaded now where it is not.
  virtual std::shared_ptr<const FolderLoad> load(std::size_t k) = 0;
  /// Folder `k`'s load, where it and every folder not yet loaded before it
  /// (from the first one past those already loaded) hold at most
  /// `most_bytes` each; loaded now where it is not. None past the last
  /// folder, or where one would hold more or its size cannot be looked up.
  virtual std::shared_ptr<const FolderLoad> peek(std::size_t k, std::uint64_t most_bytes) = 0;
  /// The run's budget, which renderings ahead of their turn are held in.
  virtual MemoryBudget& budget() = 0;
};

/// One converter's document from its opening to its close. Its jobs are
/// the batch folders in order: each is written in its turn, from what a
/// worker rendered ahead of it where one did, otherwise by the caller.
/// Used by one thread; `family`, `console` and `pieces` outlive it.
/// Dropping it before close() removes the temporary document.
class ConverterRun {
 public:
  /// With `pieces` (null: none), large sets are rendered in pieces and
  /// small batches ahead of their turn on its pool; the bytes are those of
  /// one pass. With `behind` as well (which outlives it), the document's
  /// writes are done on the pool's workers too, what they hold counted
  /// against it, and the batches rendered ahead are left to the workers.
  ConverterRun(const Family& family, platform::Console& console, const PieceWork* pieces,
               MemoryBudget* behind = nullptr);
  ConverterRun(const ConverterRun&) = delete;
  ConverterRun& operator=(const ConverterRun&) = delete;
  ~ConverterRun();

  /// Once the root's listing has started (`scan_error` 0) or failed: prints
  /// the failure, or opens the document into `data_folder` (none: it cannot
  /// be opened) through `files`. False where the run ends here.
  bool open(platform::FileSystem& files, int scan_error,
            const std::optional<platform::Path>& data_folder);

  /// After open(): the number of batch folders the root holds.
  void set_folder_count(std::size_t count) { report_.batch_folders = count; }

  /// Writes job `k`: what batch folder `k` gives the console and the
  /// document. False where the run ends at it: it could not be loaded.
  bool write_folder(std::size_t k, FolderSource& source);

  /// Has the family's small batches after folder `k`, the next to be
  /// written, rendered ahead of their turn where there are workers and the
  /// gauge elements are written.
  void render_ahead(std::size_t k, FolderSource& source);

  /// Writes the closing line and does the family's pass on the closed file,
  /// or drops the document where that fails. The runs of several
  /// converters may finish on as many threads at once.
  void finish();

  /// Finishes, then puts the document in place or keeps the old one. The
  /// report of the whole run; also for a run that ended at open().
  ConverterReport close();

 private:
  std::unique_ptr<SetWriter> carried_into(std::size_t k, FolderSource& source);
  bool write_batch(const Batch& batch);
  bool write_later_sets(const Batch& batch, const std::vector<std::int32_t>& sets);
  bool queue_batch(std::size_t at, std::shared_ptr<const FolderLoad> load, FolderSource& source);
  bool write_rendered(std::size_t k);

  const Family& family_;
  platform::Console& console_;
  const PieceWork* const pieces_;
  MemoryBudget* const behind_;
  ConverterReport report_;
  std::unique_ptr<DownloadDocument> doc_;
  std::unique_ptr<SetWriter> writer_;
  bool gauge_pending_ = true;
  bool finished_ = false;
  // Batches rendered ahead, numbered by folder; none renders any more once
  // the run goes. Made with the first one.
  std::unique_ptr<JobsInOrder> ahead_;
  // The writer each batch ahead is rendered with, which then carries on
  // from it; the job's while it renders.
  std::map<std::size_t, std::shared_ptr<std::unique_ptr<SetWriter>>> ahead_writers_;
  std::size_t considered_ = 0;  // folders before this were considered to render ahead
  // What writing the folders before `chained_` carries over; stale once
  // the run passed it.
  std::unique_ptr<SetWriter> chain_;
  std::size_t chained_ = 0;
  std::size_t next_ = 0;  // the folder to write next
};

/// Runs one converter alone on `root` in `files`: lists the root, opens the
/// document in `data_folder` and writes every folder in turn, loading each
/// itself. With `pieces`, as ConverterRun.
ConverterReport run_converter(platform::Console& console, platform::FileSystem& files,
                              const platform::Path& root,
                              const std::optional<platform::Path>& data_folder,
                              const Family& family, const PieceWork* pieces = nullptr);

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_CONVERTER_RUN_H_
