// What a family of gauges is to the converter run: its table entry and the
// writer of its batch elements.
#ifndef GAUGE2XML_WRITERS_FAMILY_H_
#define GAUGE2XML_WRITERS_FAMILY_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "reader/batch_folders.h"
#include "reader/statistics_index.h"
#include "writers/markup.h"

namespace g2x {

struct PieceWork;

/// One batch folder of the family, loaded, with its statistics indexed
/// once for every set's lookups. Keeps a reference to `texts`, which must
/// outlive it.
struct Batch {
  Batch(const BatchTexts& batch_texts, std::string name)
      : texts(batch_texts), folder_name(std::move(name)), statistics(batch_texts.statistics) {}

  const BatchTexts& texts;
  std::string folder_name;  // narrow
  StatisticsIndex statistics;
};

/// Where one set's batch element goes. Holds references: it lives for one
/// write_set call, inside the lifetime of the document, console and batch.
struct SetJob {
  Markup& doc;
  platform::Console& console;
  const Batch& batch;
  std::int32_t set_number;
  bool last_set;  // no later set of the batch follows
  // How a large set may be rendered in pieces; none: in one pass.
  const PieceWork* pieces = nullptr;
};

/// Writes a family's batch elements into one document. One writer lives
/// for one converter run, so it keeps what carries over between batches;
/// it is used by one thread at a time. It keeps views of the batch it
/// writes until the next begin_batch, and uses none of them before.
class SetWriter {
 public:
  SetWriter() = default;
  SetWriter(const SetWriter&) = delete;
  SetWriter& operator=(const SetWriter&) = delete;
  virtual ~SetWriter() = default;
  /// Called for each batch of the family before its sets are listed.
  virtual void begin_batch(const Batch& batch) = 0;
  /// Writes the batch element of one set; the gauge elements are written.
  virtual void write_set(const SetJob& job) = 0;
  /// Whether the document got a PA2 block, which the PA2 pass then moves;
  /// a document without one is not searched.
  virtual bool wrote_pa2_block() const { return false; }

  /// A writer that goes on from what this one carries over to the next
  /// batch, with nothing of the batch being written.
  virtual std::unique_ptr<SetWriter> copy_carried() const = 0;
  /// Carries on as writing every set of the batch of `texts` would,
  /// without writing: what a later batch takes of it, worked out from the
  /// batch's input.
  virtual void pass_over(const BatchTexts& texts) = 0;

  /// Once a set of the batch being written is written, what carries into
  /// each later set of the batch is settled: a writer that writes any of
  /// them as this one would, sharing what this one built of the batch (read
  /// only, and kept while the batch is). Several threads may copy one
  /// writer at once while nothing writes through it, and use their copies
  /// at once, each without pieces. None where the family's later sets take
  /// more than that of the sets before them.
  virtual std::unique_ptr<SetWriter> copy_for_later_sets() const { return nullptr; }
};

/// A family's readings message codes: the set number, index and time
/// columns, then its value columns in message order (thickness: one;
/// environmental: ta, ts, rh, td, dt).
struct ReadingsCodes {
  int set_no = 0;
  int index = 0;
  int timestamp = 0;
  std::array<int, 5> values = {};
};

struct Family;
using WriterFactory = std::unique_ptr<SetWriter> (*)(const Family& family);

/// One gauge family: a converter writing one download document. Every
/// message code of the family is here.
struct Family {
  ConverterCodes codes;             // the converter's name and message codes
  std::string_view file_name;       // "download.<x>.xml"
  std::string_view protocol_line;
  std::string_view total_readings_line;
  bool echo_statistics;             // every batch's statistics go to the console
  ReadingsCodes readings;
  // The PA2 pass's lookup code, if the closed document goes through it: the
  // converter run then does the pass, whatever the writer.
  std::optional<int> pa2_pass;
  bool (*accepts)(std::string_view probe_type);
  WriterFactory make_writer;
};

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_FAMILY_H_
