// Pieces shared by the thickness writers (coating, WAL, multi-layer): batch
// layout, set naming, the reading element, and the thickness readings pass.
#ifndef GAUGE2XML_WRITERS_THICKNESS_H_
#define GAUGE2XML_WRITERS_THICKNESS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "reader/batch_folders.h"
#include "reader/conversions.h"
#include "reader/readings_index.h"
#include "writers/family.h"
#include "writers/markup.h"

namespace g2x {

/// How a thickness batch is laid out.
enum class BatchKind { kFlat, kSets, kPa2 };

/// Classifies a batch: flat when its statistics have one data line, else
/// sets, or PA2 when `pa2_known` and its "batch_defn" header value contains
/// "PA2_data".
BatchKind classify_batch(const BatchTexts& texts, bool pa2_known);

/// "s" and the set number, whole: the suffix of a set's batch name.
std::string format_set_suffix(std::int32_t set_number);

/// The names written for one set of a batch.
struct SetNames {
  std::string batch_name;
  std::string root_name;  // empty unless the batch name carries a suffix
};

/// Names one set: the folder name cut at its first "_"; a set other than 0
/// of a batch that is not flat gets the set suffix, and the plain name
/// becomes its root name.
SetNames make_set_names(std::string_view folder_name, bool flat, std::int32_t set_number);

/// Writes the root_batch element, present only when the batch is not flat:
/// set 0 names itself the root, other sets name their root.
void write_root_batch(Markup& doc, bool flat, std::int32_t set_number,
                      const SetNames& names);

/// Writes one reading element.
void write_reading(Markup& doc, std::int32_t index, std::string_view attributes,
                   std::string_view date, float value);

/// Reading values a readings pass carries over from line to line, and from
/// set to set and batch to batch within one converter run.
struct ReadingState {
  // Read only where passes carry the index over (IndexStart::kCarriedOver).
  std::int32_t index = 0;
  std::string date;
  float value = 0.0f;
};

/// Where a pass starts counting reading indices.
enum class IndexStart {
  kCarriedOver,  // from where the last pass left it
  kZero,         // afresh with every pass
};

/// How set 0 is numbered.
enum class SetZero {
  kByIndexFields,  // like every other set
  // In writing order from the index its first reading carries, zero values
  // left out (they are empty slots and shift nothing); index fields of set 0
  // and below give no index to later lines.
  kInWritingOrder,
};

/// What tells one converter's thickness readings pass from another's.
struct ThicknessPass {
  const char* converter;  // name in messages
  int set_no_code;
  int index_code;
  int timestamp_code;
  int thickness_code;
  bool with_inch;  // "inch" known to the thickness rule
  IndexStart index_start;
  SetZero set_zero;
  std::string_view reading_attributes;  // markup after the index attribute
};

/// A family's thickness pass: its name and readings codes from the family
/// table, the rest as given.
ThicknessPass thickness_pass(const Family& family, bool with_inch, IndexStart index_start,
                             SetZero set_zero, std::string_view reading_attributes);

/// The readings index of a thickness batch: the thickness column is the one
/// the header's "label" names; a status holding "X" marks a line left out.
ReadingsIndex index_thickness_readings(const ThicknessPass& pass, const BatchTexts& texts,
                                       const PieceWork* pieces = nullptr);

/// Writes the readings of the job's set: values go to mils by `units`,
/// lines marked "X" are left out and shift the later indices of their run
/// of the set down. Then leaves in *state what a pass over every line
/// leaves. Looks up through `lookup` alone, so that several threads may
/// write sets of one index at once.
void write_thickness_readings(const SetJob& job, const ThicknessPass& pass,
                              const ReadingsIndex& index, std::string_view units,
                              Timestamps& timestamps, ReadingsIndex::Lookup& lookup,
                              ReadingState* state);

/// The readings elements of a thickness family's sets: the index of the
/// batch being written, built by its first set, and the reading values that
/// carry over from set to set and batch to batch. Keeps a reference to
/// `pass` (a writer's constant) and a view of the batch being written,
/// which must live until the next begin_batch. One thread at a time.
class ThicknessReadings {
 public:
  explicit ThicknessReadings(const ThicknessPass& pass) : pass_(pass) {}
  ThicknessReadings(const ThicknessReadings&) = delete;
  ThicknessReadings& operator=(const ThicknessReadings&) = delete;

  /// Forgets the index of the batch before.
  void begin_batch() { index_.reset(); }

  /// Writes the readings element of the job's set, values from `units`.
  void write(const SetJob& job, std::string_view units);

  /// Takes on what `other` carries over to the next batch.
  void carry_from(const ThicknessReadings& other) { state_ = other.state_; }

  /// Takes on what `other` carries into the later sets of the batch being
  /// written, once it wrote one, and shares its index of the batch.
  void go_on_from(const ThicknessReadings& other) {
    state_ = other.state_;
    index_ = other.index_;
  }

  /// Carries on as writing any set of `texts` would, values from `units`:
  /// what its last line leaves. `texts` holds at least one set.
  void pass_over(const BatchTexts& texts, std::string_view units);

 private:
  const ThicknessPass& pass_;
  ReadingState state_;
  // Built by the batch's first set, then read only: copies going on from
  // this one share it.
  std::shared_ptr<const ReadingsIndex> index_;
};

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_THICKNESS_H_
