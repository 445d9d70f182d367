// Reading the comma-separated statistics and readings tables: lines split at
// line feeds, fields at commas, with empty lines and empty fields skipped.
#ifndef GAUGE2XML_READER_TABLES_H_
#define GAUGE2XML_READER_TABLES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "text/messages.h"

namespace g2x {

/// Splits a text like the standard tokeniser without changing it: runs of the
/// separator count as one, leading and trailing separators are ignored and
/// empty tokens are never produced.
struct Tokenizer {
  std::string_view rest;
  char separator;

  /// The next token; nothing once none is left.
  std::optional<std::string_view> next();
};

/// Delivers the next line of a readings text. Readings are read in binary
/// mode, so an empty line of a CR LF file arrives as a lone carriage return;
/// it is skipped like any other empty line.
std::optional<std::string_view> next_readings_line(Tokenizer& lines);

/// Index of the first column named exactly `name`; -1 if none.
int get_statistics_field_index(std::string_view header_line,
                               std::string_view name);

/// Index of the first column whose name begins with `name`; -1 if none.
int get_readings_field_index(std::string_view header_line,
                             std::string_view name);

/// Field `index` of `line`, as parse_statistics_record finds it and with
/// its messages: a view of the line.
std::optional<std::string_view> statistics_record_field(platform::Console& console,
                                                        std::string_view line, int index,
                                                        std::size_t dest_size);

/// Copies field `index` of `line` and returns it. Nothing when there is no
/// such field, or (with a message) when it has `dest_size` characters or
/// more.
std::optional<std::string> parse_statistics_record(platform::Console& console,
                                                   std::string_view line, int index,
                                                   std::size_t dest_size);

/// Splits `line` once into its fields, as Tokenizer would deliver them, for
/// several lookups: only the first `limit` fields are kept. *fields is
/// reused from line to line, so a split needs no allocation once it has
/// grown.
void split_fields(std::string_view line, std::size_t limit,
                  std::vector<std::string_view>* fields);

/// How many fields split_fields must keep so that every column of
/// `columns` (-1 for a missing one) can be looked up.
std::size_t fields_to_keep(std::span<const int> columns);

using messages::kFieldBufferSize;

/// Whether a readings field is too long for the field buffer.
inline bool readings_field_too_long(std::string_view field) {
  return field.size() >= kFieldBufferSize;
}

/// Field `index` of a split line: nothing when the line has no such field
/// or (with a message) when the field has 1024 characters or more.
std::optional<std::string_view> readings_field(platform::Console& console,
                                               std::span<const std::string_view> fields,
                                               int index);

/// Whether exactly one data line follows the header line.
bool flat_batch(std::string_view statistics);

/// The set numbers of the statistics lines whose value number is 0 (every
/// line when there is no value_no column), in line order. Prints a line
/// feed per line and the messages for missing columns and fields.
std::vector<std::int32_t> get_sets_list(platform::Console& console,
                                        std::string_view statistics);

}  // namespace g2x

#endif  // GAUGE2XML_READER_TABLES_H_
