#include "reader/tables.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "text/messages.h"
#include "text/numbers.h"
#include "text/word_bytes.h"

namespace g2x {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the comma search takes the first byte of a word as its lowest");

// Field `index` of `line`; nothing when the line has no such field.
std::optional<std::string_view> find_field(std::string_view line, int index) {
  if (index < 0) return std::nullopt;
  // As a Tokenizer on ',' finds it, in one pass over the bytes: a field is
  // a run of other bytes, however many commas stand between.
  const std::size_t size = line.size();
  std::size_t at = 0;
  for (int i = 0;; ++i) {
    while (at < size && line[at] == ',') ++at;
    if (at == size) return std::nullopt;
    std::size_t end = at;
    while (end < size && line[end] != ',') ++end;
    if (i == index) return line.substr(at, end - at);
    at = end;
  }
}

// Delivers a found field unless it is too long for `dest_size`, which is
// reported.
std::optional<std::string_view> deliver_field(platform::Console& console,
                                              std::string_view found,
                                              std::size_t dest_size, const char* name,
                                              int code) {
  // The limit itself is already too long: a size of 10 accepts at most 9 characters.
  if (found.size() >= dest_size) {
    console.printf(messages::kFieldTooLong, name, code);
    return std::nullopt;
  }
  return found;
}

// Field lookup shared by the record parsers; works on views so the per-line
// callers need no copies.
std::optional<std::string_view> extract_field(platform::Console& console,
                                              std::string_view line, int index,
                                              std::size_t dest_size, const char* name,
                                              int code) {
  const std::optional<std::string_view> found = find_field(line, index);
  if (!found) return std::nullopt;
  return deliver_field(console, *found, dest_size, name, code);
}

std::optional<std::string_view> statistics_field(platform::Console& console,
                                                 std::string_view line, int index,
                                                 std::size_t dest_size) {
  return extract_field(console, line, index, dest_size, messages::kStatisticsRecord,
                       messages::kStatisticsFieldCode);
}

// Turns a view into a string of its own, so that the result no longer depends on the line's text.
std::optional<std::string> copied(std::optional<std::string_view> field) {
  if (!field) return std::nullopt;
  return std::string(*field);
}

}  // namespace

std::optional<std::string_view> Tokenizer::next() {
  // Skips a whole run of separators, so "a,,b" gives "a" and "b", and blank lines vanish when
  // splitting at line ends.
  std::size_t start = rest.find_first_not_of(separator);
  if (start == std::string_view::npos) {
    // Emptying the rest makes every further call return nothing as well.
    rest = std::string_view();
    return std::nullopt;
  }
  std::size_t end = rest.find(separator, start);
  std::string_view token;
  if (end == std::string_view::npos) {
    token = rest.substr(start);
    rest = std::string_view();
  } else {
    token = rest.substr(start, end - start);
    rest.remove_prefix(end + 1);
  }
  return token;
}

std::optional<std::string_view> next_readings_line(Tokenizer& lines) {
  while (std::optional<std::string_view> line = lines.next()) {
    // A blank line ending in a carriage return is not empty to the tokenizer, so it is skipped
    // here.
    if (*line != "\r") return line;
  }
  return std::nullopt;
}

int get_statistics_field_index(std::string_view header_line,
                               std::string_view name) {
  Tokenizer fields{header_line, ','};
  for (int i = 0; std::optional<std::string_view> token = fields.next(); ++i) {
    if (*token == name) return i;
  }
  return -1;
}

int get_readings_field_index(std::string_view header_line,
                             std::string_view name) {
  // Prefix match: the last column name of a readings header may carry a
  // carriage return.
  Tokenizer fields{header_line, ','};
  for (int i = 0; std::optional<std::string_view> token = fields.next(); ++i) {
    // The first column that begins with the name wins, so a longer name standing earlier in the
    // header is taken for it.
    if (token->starts_with(name)) return i;
  }
  return -1;
}

std::optional<std::string_view> statistics_record_field(platform::Console& console,
                                                        std::string_view line, int index,
                                                        std::size_t dest_size) {
  return statistics_field(console, line, index, dest_size);
}

std::optional<std::string> parse_statistics_record(platform::Console& console,
                                                   std::string_view line, int index,
                                                   std::size_t dest_size) {
  return copied(statistics_record_field(console, line, index, dest_size));
}

// Keeps at most the first `limit` non-empty fields, as views into the line, and replaces what the
// vector held. Its capacity is reused, so a caller passing the same vector for each line rarely
// allocates.
void split_fields(std::string_view line, std::size_t limit,
                  std::vector<std::string_view>* fields) {
  fields->clear();
  if (limit == 0) return;
  const char* const begin = line.data();
  const std::size_t size = line.size();
  std::size_t start = 0;  // where the field being read began
  // Ends the field at `end` (a comma); true once `limit` fields are kept.
  auto end_field = [&](std::size_t end) {
    // Two commas in a row, or one at the start, leave nothing between start and end. In "a,,b" the
    // second comma finds start == end == 2, so no field is kept and start moves on to 3.
    if (end > start) {
      fields->emplace_back(begin + start, end - start);
      if (fields->size() == limit) return true;
    }
    start = end + 1;
    return false;
  };
  // Eight bytes at a time: lines are short and fields shorter, so finding
  // the commas dominates.
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    // Copied rather than read through a cast pointer, since the line may begin at any address.
    std::memcpy(&word, begin + i, 8);
    // Takes the marked commas from the lowest byte up, which is their order in the line, and
    // clears one bit per pass. A mark at bit 23 lies in byte 23 / 8 = 2, so with i = 8 the comma
    // stands at 10.
    for (std::uint64_t commas = bytes_equal(word, ','); commas != 0; commas &= commas - 1) {
      if (end_field(i + static_cast<std::size_t>(std::countr_zero(commas)) / 8)) return;
    }
  }
  // The last bytes, at most seven, do not fill a word and are checked one by one; reading a full
  // word here would run past the line.
  for (; i < size; ++i) {
    if (begin[i] == ',' && end_field(i)) return;
  }
  // The last field has no comma after it. Coming this far means fewer than `limit` fields were
  // kept, so there is room for one more.
  if (size > start) fields->emplace_back(begin + start, size - start);
}

// The limit to give split_fields so that all these columns are reached: columns 4, -1 and 2 need 5
// fields. Missing columns count for nothing, and if all are missing the result is 0 and no field
// is split off.
std::size_t fields_to_keep(std::span<const int> columns) {
  std::size_t keep = 0;
  for (int column : columns) {
    if (column >= 0) keep = std::max(keep, static_cast<std::size_t>(column) + 1);
  }
  return keep;
}

std::optional<std::string_view> readings_field(platform::Console& console,
                                               std::span<const std::string_view> fields,
                                               int index) {
  // The fields must have been split with a limit above `index`; otherwise a field the line does
  // have counts as missing.
  if (index < 0 || static_cast<std::size_t>(index) >= fields.size()) return std::nullopt;
  return deliver_field(console, fields[static_cast<std::size_t>(index)], kFieldBufferSize,
                       messages::kReadingsRecord, messages::kReadingsFieldCode);
}

// True for exactly one non-empty line after the header. Counting stops at two, so a long table is
// not read to its end.
bool flat_batch(std::string_view statistics) {
  Tokenizer lines{statistics, '\n'};
  int count = 0;
  if (lines.next()) {
    while (count < 2 && lines.next()) ++count;
  }
  return count == 1;
}

namespace {

// The columns of the statistics header line that the set listing reads;
// a missing one is reported.
struct SetColumns {
  int set = -1;
  int value = -1;
};

SetColumns find_set_columns(platform::Console& console, std::string_view header) {
  SetColumns columns;
  columns.set = get_statistics_field_index(header, "set_no");
  if (columns.set == -1) {
    console.printf(messages::kNoSetColumn, messages::kSetsList, messages::kNoSetColumnCode);
  }
  columns.value = get_statistics_field_index(header, "value_no");
  if (columns.value == -1) {
    console.printf(messages::kNoValueColumn, messages::kSetsList, messages::kNoValueColumnCode);
  }
  return columns;
}

}  // namespace

// Lists the set number of each data line whose value number reads as 0, in line order and with
// repeats. Without a value column every data line counts.
std::vector<std::int32_t> get_sets_list(platform::Console& console,
                                        std::string_view statistics) {
  Tokenizer lines{statistics, '\n'};
  // Empty for a text without lines.
  const std::string_view header = lines.next().value_or(std::string_view());
  const SetColumns columns = find_set_columns(console, header);

  // Both texts keep their last good content when a line's field is unusable.
  std::string_view set_text;
  std::string_view value_text;
  std::vector<std::int32_t> sets;
  while (const std::optional<std::string_view> line = lines.next()) {
    // On failure set_text stays as it was, and the line can still be listed under the set before
    // it: fields 5, unusable, 6 give 5, 5, 6 when all three lines count.
    if (auto field = statistics_field(console, *line, columns.set, messages::kSetNumberSize)) {
      set_text = *field;
    } else {
      console.printf(messages::kUnreadableSet, messages::kSetsList,
                     messages::kUnreadableSetListCode);
    }
    bool counted = true;
    if (columns.value != -1) {
      if (auto field = statistics_field(console, *line, columns.value, messages::kSetNumberSize)) {
        value_text = *field;
      } else {
        console.printf(messages::kUnreadableValue, messages::kSetsList,
                       messages::kUnreadableValueCode);
      }
      // Also reached after an unusable value field; the value of an earlier line then decides
      // whether this one counts.
      counted = read_int(value_text) == 0;
    }
    if (counted) sets.push_back(read_int(set_text));
    // Written once for each data line, whether or not its set was added.
    console.write(messages::kSetListed);
  }
  return sets;
}

}  // namespace g2x
