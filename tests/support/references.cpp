/*
 * Straightforward versions of lookups and edits, written to be compared with other
 * implementations. The two record parsers scan text from the start on every call and report
 * unreadable fields to the console; the block move edits one string in place; the last two
 * functions wrap appending routines so that they return a fresh string.
 */
#include "support/references.h"

#include <cstring>
#include <vector>

#include "reader/tables.h"
#include "text/messages.h"
#include "text/numbers.h"

namespace g2x {

std::string parse_statistics_data(platform::Console& console, std::string_view statistics,
                                  std::string_view column, std::int32_t set_no) {
  Tokenizer lines{statistics, '\n'};
  const std::optional<std::string_view> header = lines.next();
  if (!header) return {};
  // Column positions come from the header line, so the order of columns in the text does not
  // matter.
  const int value_column = get_statistics_field_index(*header, column);
  const int set_column = get_statistics_field_index(*header, "set_no");
  while (const std::optional<std::string_view> line = lines.next()) {
    const std::optional<std::string> set_text =
        parse_statistics_record(console, *line, set_column, messages::kFieldBufferSize);
    if (!set_text) {
      console.printf(messages::kStatisticsRecordError, messages::kStatisticsLookup,
                     messages::kUnreadableSetCode);
      continue;
    }
    if (read_int(*set_text) != set_no) continue;
    if (std::optional<std::string> value =
            parse_statistics_record(console, *line, value_column, messages::kFieldBufferSize)) {
      return *value;
    }
    // The search goes on after a matching line whose value cannot be read, so a later line of the
    // same set can still supply it.
    console.printf(messages::kStatisticsRecordError, messages::kStatisticsLookup,
                   messages::kMissingValueCode);
  }
  return {};
}

std::optional<std::string> parse_readings_record(platform::Console& console,
                                                 std::string_view line, int index) {
  std::vector<std::string_view> fields;
  Tokenizer tokens{line, ','};
  while (const std::optional<std::string_view> token = tokens.next()) fields.push_back(*token);
  const std::optional<std::string_view> field = readings_field(console, fields, index);
  if (!field) return std::nullopt;
  return std::string(*field);
}

bool move_pa2_block(std::string* text) {
  constexpr std::string_view kInsertAfter = "</total_readings>";
  constexpr std::string_view kClose = "</PA2_data>";
  // Ends at the first NUL, yet its offsets hold for *text too. It views the string's buffer, so it
  // must not be used after the erase below.
  const std::string_view c_text(text->c_str());
  std::size_t insert = c_text.find(kInsertAfter);
  if (insert == std::string_view::npos) return false;
  insert = c_text.find_first_not_of(" \t\n\v\f\r", insert + kInsertAfter.size());
  const std::size_t start = c_text.find("<PA2_data>");
  // start equal to insert means the block is already in place; a smaller start means it stands
  // before the target.
  if (start == std::string_view::npos || insert == std::string_view::npos || start <= insert) {
    return false;
  }
  const std::size_t close = c_text.find(kClose, start);
  if (close == std::string_view::npos) return false;
  const std::size_t end = close + kClose.size();
  const std::string block = text->substr(start, end - start);
  // Erasing first is harmless to `insert`, which lies before the block. In
  // "</total_readings>\n<x/><PA2_data>1</PA2_data>" insert is 18, start 22 and end 44, and the
  // block ends up ahead of "<x/>".
  text->erase(start, end - start);
  text->insert(insert, block);
  return true;
}

std::string format_fixed(double value) {
  std::string text;
  append_fixed(&text, value);
  return text;
}

std::string convert_timestamp(Timestamps& timestamps, std::string_view text) {
  std::string converted;
  timestamps.append_timestamp(&converted, text);
  return converted;
}

}  // namespace g2x
