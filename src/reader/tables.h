// Reading the comma-separated statistics and readings tables: lines split at
// line feeds, fields at commas, with empty lines and empty fields skipped.
#ifndef GAUGE2XML_READER_TABLES_H_
#define GAUGE2XML_READER_TABLES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace g2x {

/// Splits a text like the standard tokeniser without changing it: runs of the
/// separator count as one, leading and trailing separators are ignored and
/// empty tokens are never produced.
struct Tokenizer {
  std::string_view rest;
  char separator;

  /// Delivers the next token; false when none is left.
  bool next(std::string_view* token);
};

/// Delivers the next line of a readings text. Readings are read in binary
/// mode, so an empty line of a CR LF file arrives as a lone carriage return;
/// it is skipped like any other empty line.
bool next_readings_line(Tokenizer* lines, std::string_view* line);

/// Index of the first column named exactly `name`; -1 if none.
int get_statistics_field_index(std::string_view header_line,
                               std::string_view name);

/// Index of the first column whose name begins with `name`; -1 if none.
int get_readings_field_index(std::string_view header_line,
                             std::string_view name);

/// Copies field `index` of `line` into `dest` and returns its length. -1 when
/// there is no such field, or (with a message) when it has `dest_size`
/// characters or more; `dest` is then left alone.
int parse_statistics_record(std::string_view line, int index,
                            std::string* dest, std::size_t dest_size);

/// As parse_statistics_record with a destination of 1024 bytes.
int parse_readings_record(std::string_view line, int index,
                          std::string* dest);

/// Splits `line` once into its fields, as Tokenizer would deliver them, for
/// several lookups: only the first `limit` fields are kept. *fields is
/// reused from line to line, so a split needs no allocation once it has
/// grown.
void split_fields(std::string_view line, std::size_t limit,
                  std::vector<std::string_view>* fields);

/// How many fields split_fields must keep so that every column of
/// `columns` (-1 for a missing one) can be looked up.
std::size_t fields_to_keep(std::span<const int> columns);

/// parse_readings_record over a split line, delivering a view instead of a
/// copy: the field's length, or -1 when the line has no such field or (with
/// the same message) when the field has 1024 characters or more.
int readings_field(const std::vector<std::string_view>& fields, int index,
                   std::string_view* field);

/// The value of column `field` on the first statistics line of set `set_no`.
/// `buffer` is cleared first. Returns the value's length; 0 or -1 when none
/// was found; -1 for a missing argument.
int parse_statistics_data(const char* statistics, std::string* buffer,
                          const char* field, std::int32_t set_no);

/// 1 when exactly one data line follows the header line, otherwise 0;
/// -1 when the text is missing.
int flat_batch(const char* statistics);

/// Without a list, counts the set lines into *count. With a list, *count is
/// its capacity on entry and the number of set numbers stored on return.
/// Returns 0, or -1 for a missing argument.
int get_sets_list(const char* statistics, int* count, std::int32_t* set_list);

}  // namespace g2x

#endif  // GAUGE2XML_READER_TABLES_H_
