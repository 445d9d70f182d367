// Pieces shared by the thickness batch writers: batch classification, set
// naming and the readings pass.
#ifndef GAUGE2XML_WRITERS_THICKNESS_H_
#define GAUGE2XML_WRITERS_THICKNESS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reader/batch_folders.h"
#include "writers/document.h"

namespace g2x {

/// How a thickness batch is laid out; the values are the kinds' codes.
enum class batch_kind : int { none = 0, flat = 1, sets = 4, pa2 = 8 };

/// Classifies a batch by its statistics text and, when `pa2_known`, by
/// whether its "batch_defn" header value contains "PA2_data". *kind keeps
/// its earlier value when flat_batch fails (reported with the converter's
/// name). Returns flat_batch's result: 1 flat, 0 not flat, -1 failure.
int classify_batch(const char* converter, const BatchTexts& texts,
                   std::string* field, bool pa2_known, batch_kind* kind);

/// "s" and the set number, whole: the suffix of a set's batch name.
std::string format_set_suffix(std::int32_t set_number);

/// The names written for one set of a batch.
struct SetNames {
  std::string batch_name;
  std::string root_name;  // empty unless the batch name carries a suffix
};

/// Names one set: the folder name cut at its first "_"; a set other than 0
/// of a batch that is not flat (`flat` 0) gets the set suffix, and the plain
/// name becomes its root name.
SetNames make_set_names(std::string_view folder_name, int flat,
                        std::int32_t set_number);

/// Writes the root_batch element, present only when `flat` is 0: set 0
/// names itself the root, other sets name their root.
void write_root_batch(Document* doc, int flat, std::int32_t set_number,
                      const SetNames& names);

/// Reading values a readings pass carries over from line to line, and from
/// set to set and batch to batch within one converter run.
struct ReadingState {
  std::int32_t index = 0;
  std::string date;
  float value = 0.0f;
};

/// What tells one converter's readings pass from another's.
struct ReadingsPass {
  const char* converter;  // name in messages
  int set_no_code;
  int index_code;
  int timestamp_code;
  int thickness_code;
  bool with_inch;  // "inch" known to the thickness rule
  /// The index restarts at 0 with every pass, set 0 is numbered in writing
  /// order instead of by its index fields, and its zero values are left out.
  /// Lines left out of set 0 leave no gap, so nothing shifts its numbers.
  bool number_set_zero;
  /// Markup that follows the index attribute of a reading element.
  std::string_view reading_attributes;
};

/// What the readings text of one batch gives every set's pass, worked out
/// once per batch: the messages each pass prints and, per line, its set,
/// exclusion and the line its index, date and value come from.
struct ThicknessReadings {
  struct Line {
    std::int32_t set = -1;        // -1 until a line supplied a set number
    std::uint32_t excluded = 0;   // lines marked X since the set last changed
    bool marked = false;          // this line is marked X
    std::int32_t index_source = -1;  // -1: the index comes from before the pass
    std::int32_t date_source = -1;
    std::int32_t value_source = -1;
    std::int32_t index = 0;       // what this line supplied, where it did
    std::uint32_t date_offset = 0;
    std::uint32_t date_size = 0;
    float value = 0.0f;
  };
  bool scanned = false;
  std::string messages;
  std::string dates;
  std::vector<Line> lines;
  std::unordered_map<std::int32_t, std::vector<std::uint32_t>> by_set;
};

/// Writes the readings of set `set_number`: the thickness column is the one
/// the header's "label" names, values go to mils by `units`, lines whose
/// status holds "X" are left out and shift the later indices of their set
/// down. The readings text is read into *batch on the batch's first pass.
/// The batch status is not touched.
void write_thickness_readings(Document* doc, const ReadingsPass& pass,
                              const char* header, const char* readings,
                              std::string_view units, std::int32_t set_number,
                              ThicknessReadings* batch, ReadingState* state);

/// Prints the message for a readings field a line does not have.
void report_readings_field_error(const char* converter, int code,
                                 const char* what);

/// The zero-based reading index of an index field: its number minus 1,
/// wrapping as 32-bit two's complement.
std::int32_t reading_index_from_field(std::string_view field);

/// Writes "<tag>value</tag>" with the header value of `key`.
void write_header_value(const BatchContext& ctx, std::string_view tag,
                        const char* key);

/// Writes "<tag>value</tag>" with the statistics value of `column` for the
/// set; an absent value gives an empty element.
void write_statistics_value(const BatchContext& ctx, std::string_view tag,
                            const char* column, std::int32_t set_number);

/// Writes one reading element.
void write_reading(Document* doc, std::int32_t index,
                   std::string_view attributes, std::string_view date,
                   float value);

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_THICKNESS_H_
