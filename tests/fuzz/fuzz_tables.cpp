// Table operations on arbitrary statistics/readings texts, column names and
// lines. Input: three control bytes (field index, destination size, set
// number, the first and last as signed bytes), then
// table-text NUL column-name NUL line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/platform.h"
#include "reader/readings_index.h"
#include "reader/statistics_index.h"
#include "reader/tables.h"
#include "support/references.h"
#include "text/numbers.h"
#include "writers/set_elements.h"

namespace {

using g2x_fuzz::check;

// Every token is a non-empty piece of the text without the separator, and
// the pieces come in text order.
std::vector<std::string_view> tokens_of(std::string_view text, char separator) {
  std::vector<std::string_view> tokens;
  g2x::Tokenizer tokenizer{text, separator};
  // Addresses are compared, so a token must be a view into `text` itself: a copy with the same
  // characters would fail the range check below.
  const char* after_last = text.data();
  while (const std::optional<std::string_view> next = tokenizer.next()) {
    const std::string_view token = *next;
    check(!token.empty(), "empty token");
    check(token.find(separator) == std::string_view::npos,
          "token holds the separator", token);
    check(token.data() >= after_last &&
              token.data() + token.size() <= text.data() + text.size(),
          "token outside the text or out of order", token);
    after_last = token.data() + token.size();
    tokens.push_back(token);
  }
  // A further call after the end must give nothing again, since callers may ask once more.
  check(!tokenizer.next(), "tokenizer restarted after its end");

  // The C library's tokeniser, on a copy, is the reference.
  std::string copy(text.substr(0, text.find('\0')));
  // strtok stops at a NUL, so a text that holds one has no fair reference and is checked only by
  // the rules above.
  if (copy.size() == text.size()) {
    const char separators[2] = {separator, '\0'};
    std::size_t i = 0;
    // strtok overwrites separators in the buffer it walks, hence the copy. It skips runs of
    // separators, so ",,a,,b" gives "a" and "b" and `i` ends at 2.
    for (char* piece = std::strtok(copy.data(), separators); piece != nullptr;
         piece = std::strtok(nullptr, separators), ++i) {
      check(i < tokens.size() && tokens[i] == piece,
            "tokens differ from strtok's", text);
    }
    check(i == tokens.size(), "more tokens than strtok gives", text);
  }
  return tokens;
}

// Compares the whole-name lookup with the lookup by beginning on one line. Indexes count non-empty
// fields only: in "a,,b" the field "b" has index 1. For the name "set" in "setting,set" the exact
// lookup gives 1 and the prefix lookup 0.
void check_index_lookups(std::string_view line, const std::string& name) {
  std::vector<std::string_view> fields = tokens_of(line, ',');
  int exact = g2x::get_statistics_field_index(line, name);
  int prefix = g2x::get_readings_field_index(line, name);
  // -1 means no such column, and it is the one answer accepted for a line without fields. The cast
  // keeps the comparison signed; against an unsigned size, -1 would turn into a huge number.
  check(exact >= -1 && exact < static_cast<int>(fields.size()),
        "exact index out of range", line);
  check(prefix >= -1 && prefix < static_cast<int>(fields.size()),
        "prefix index out of range", line);
  if (exact >= 0) {
    check(fields[exact] == name, "exact index names another column", line);
    // An exactly matching column also begins with the name, so the prefix lookup has to stop there
    // or at an earlier column.
    check(prefix >= 0 && prefix <= exact,
          "prefix lookup missed an exactly matching column", line);
  }
  if (prefix >= 0) {
    check(fields[prefix].starts_with(name),
          "prefix index names a column without that beginning", line);
  }
  // Tokens are never empty, so none equals an empty name, yet every token begins with it; the
  // first column wins, if there is one.
  if (name.empty()) {
    check(exact == -1, "an empty name matched exactly", line);
    check(prefix == (fields.empty() ? -1 : 0),
          "an empty name did not select the first column", line);
  }
}

// Checks one field of one line through the two record parsers and through the split line. `index`
// may be negative or past the last field, and `dest_size` may be 0.
void check_records(platform::Console& console, std::string_view line, int index,
                   std::size_t dest_size) {
  const std::optional<std::string> field =
      g2x::parse_statistics_record(console, line, index, dest_size);
  if (field) {
    check(!field->empty(), "an empty field was delivered", line);
    // The size leaves room for a terminator: a destination of 5 bytes takes at most 4 characters,
    // and one of 0 bytes takes no field at all.
    check(field->size() < dest_size, "field does not fit its destination", line);
    check(field->find(',') == std::string::npos, "field holds a comma", line);
  }

  check(g2x::parse_readings_record(console, line, index) ==
            g2x::parse_statistics_record(console, line, index, 1024),
        "readings record differs from a 1024-byte statistics record", line);

  // A line split once answers as the per-field parse does, messages too.
  if (index < 0) return;
  platform::RecordingConsole by_record;
  const std::optional<std::string> expected = g2x::parse_readings_record(by_record, line, index);
  std::vector<std::string_view> fields;
  // Index 2 needs the first three fields, hence the + 1. The fields are views into `line`, which
  // outlives them here.
  g2x::split_fields(line, static_cast<std::size_t>(index) + 1, &fields);
  platform::RecordingConsole by_split;
  const std::optional<std::string_view> split = g2x::readings_field(by_split, fields, index);
  check(split == expected, "split line gives another field", line);
  check(by_split.text() == by_record.text(), "split line prints other messages", line);
}

void check_statistics_data(platform::Console& console, std::string_view text,
                           const std::string& name, std::int32_t set_no) {
  // The scan prints to a console of its own, so that its messages alone can be compared with those
  // of the index.
  platform::RecordingConsole scan;
  const std::string value = g2x::parse_statistics_data(scan, text, name, set_no);
  check(value.size() < 1024, "value longer than its buffer", value);
  check(value.find_first_of(",\n") == std::string::npos, "value holds a separator", value);
  console.write(scan.text());

  // The index built once per batch answers as the scan, messages too.
  const g2x::StatisticsIndex index(text);
  platform::RecordingConsole indexed;
  check(index.value(indexed, name, set_no) == value, "indexed value differs", text);
  check(indexed.text() == scan.text(), "indexed lookup prints otherwise", text);
}

void check_batch_shape(std::string_view text) {
  // Empty lines are not counted, so a header, a blank line and one data line still make two lines,
  // a flat batch.
  const std::size_t lines = tokens_of(text, '\n').size();
  check(g2x::flat_batch(text) == (lines == 2), "flat batch test disagrees", text);

  platform::RecordingConsole once;
  const std::vector<std::int32_t> sets = g2x::get_sets_list(once, text);
  // The header line gives no set. The test for 0 lines is needed because `lines - 1` is unsigned
  // and would wrap to a huge bound.
  check(sets.size() <= (lines == 0 ? 0 : lines - 1), "more sets than data lines", text);

  // A batch's sets are counted, then listed: two passes, each printing.
  platform::RecordingConsole twice;
  check(g2x::list_batch_sets(twice, text) == sets, "the listed sets differ", text);
  check(twice.text() == once.text() + once.text(), "the two passes print otherwise", text);
}

// The readings index against the per-line parse it replaces: each line's
// own fields, carried fields from the last line that gave one, sets from
// the last set number, and the same messages.
void check_readings_index(std::string_view readings, const std::string& name,
                          std::int32_t carried_set) {
  using g2x::Carry;
  // The order matters: the loop below reads column 0 as the set number and treats column 1 as the
  // one that counts in positive sets only. Lookup is by beginning, so "s" can select the set_no
  // column as well, and `name` may repeat another column or be empty.
  const std::vector<g2x::ReadingsColumn> columns = {
      {"set_no", "set_no", 1, Carry::kEarlierLines},
      {name, "named", 2, Carry::kEarlierPositiveSets},
      {"index", "index", 3, Carry::kOwnLineOnly},
      {"s", std::nullopt, 0, Carry::kEarlierLines},
  };
  const g2x::ReadingsIndex index(readings, columns, 0);

  g2x::Tokenizer tokens{readings, '\n'};
  std::vector<int> positions;
  // Taking the header here makes `at` count data lines from 0, as the index does.
  if (const std::optional<std::string_view> header = g2x::next_readings_line(tokens)) {
    for (const g2x::ReadingsColumn& column : columns) {
      positions.push_back(g2x::get_readings_field_index(*header, column.name));
    }
  }
  platform::RecordingConsole expected_report;
  // For each column, the last data line that gave a value; -1 while none has.
  std::vector<std::int32_t> last_giver(columns.size(), -1);
  std::optional<std::int32_t> set;
  std::map<std::int32_t, std::vector<std::uint32_t>> by_set;
  std::vector<g2x::LineField> resolved;
  std::vector<std::optional<std::string_view>> own;
  std::uint32_t at = 0;
  for (std::optional<std::string_view> next; (next = g2x::next_readings_line(tokens)); ++at) {
    const std::string_view line = *next;
    check(!index.empty() && at <= index.last_line(), "the index lost a line", line);
    index.own_fields(at, &own);
    index.resolve(at, &resolved);
    const std::optional<std::int32_t> before = set;
    // The set must be updated before the column loop, because whether the named column counts
    // depends on the set of this very line.
    if (own[0]) set = g2x::read_int(*own[0]);
    check(index.set_of(at) == set, "line in another set", line);
    check(index.starts_set_run(at) == (at == 0 || before.value_or(-1) != set.value_or(-1)),
          "set run begins elsewhere", line);
    if (set) by_set[*set].push_back(at);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      std::optional<std::string> field =
          g2x::parse_readings_record(expected_report, line, positions[c]);
      // A column without `what` fails silently. The message depends on the parse alone, so a field
      // ignored for its set number prints nothing here.
      if (!field && columns[c].what) {
        expected_report.printf("conv %d: parse_readings_record() error (%.*s)\n",
                               columns[c].code, static_cast<int>(columns[c].what->size()),
                               columns[c].what->data());
      }
      const bool counts = c != 1 || (set && *set > 0);
      check(own[c] == (field && counts ? std::optional<std::string_view>(*field)
                                       : std::nullopt),
            "own field differs from the parse", line);
      std::int32_t source = last_giver[c];
      if (own[c]) {
        source = static_cast<std::int32_t>(at);
      } else if (columns[c].carry == Carry::kOwnLineOnly) {
        source = -1;
      }
      const std::optional<std::uint32_t> expected_source =
          source < 0 ? std::nullopt : std::optional<std::uint32_t>(source);
      check(resolved[c].source == expected_source, "field carried from another line", line);
      if (own[c]) {
        check(resolved[c].text == *own[c], "resolved field differs from its own", line);
        last_giver[c] = static_cast<std::int32_t>(at);
      }
      if (source >= 0 && !own[c]) {
        std::vector<std::optional<std::string_view>> giver;
        index.own_fields(static_cast<std::uint32_t>(source), &giver);
        check(giver[c] == resolved[c].text, "carried field differs from its giver", line);
      }
    }
  }
  check(index.empty() ? at == 0 : at == index.last_line() + 1, "the index has extra lines",
        readings);

  platform::RecordingConsole report;
  // The index reports all lines in one call, so the expected text was gathered line by line and,
  // within a line, column by column.
  index.report(report, "conv");
  check(report.text() == expected_report.text(), "the index reports otherwise", readings);

  // Lines before the first set number belong to the carried set.
  std::vector<std::uint32_t>& carried = by_set[carried_set];
  for (std::uint32_t l = 0; l < at && !index.set_of(l); ++l) {
    carried.insert(carried.begin() + l, l);
  }
  // The lookup of the carried set above made an entry even if it has no lines, so an empty visit
  // is checked too.
  for (const auto& [number, lines] : by_set) {
    std::vector<std::uint32_t> visited;
    index.for_each_line_of_set(number, carried_set,
                               [&](std::uint32_t l) { visited.push_back(l); });
    check(visited == lines, "a set holds other lines", readings);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 3) return 0;
  platform::RecordingConsole console;
  // Read as signed, a byte of 200 becomes -56, so negative indexes and set numbers are tried too.
  const int index = static_cast<std::int8_t>(data[0]);
  const std::size_t dest_size = data[1];
  const std::int32_t set_no = static_cast<std::int8_t>(data[2]);
  auto parts = g2x_fuzz::split_input(data + 3, size - 3, 3);
  const std::string& text = parts[0];
  const std::string& name = parts[1];
  const std::string& line = parts[2];

  std::vector<std::string_view> lines = tokens_of(text, '\n');
  // Only the first 32 lines get the per-line checks, which bounds the time for one input; the
  // whole table still goes through the checks further down.
  lines.resize(std::min<std::size_t>(lines.size(), 32));
  for (std::string_view table_line : lines) {
    check_index_lookups(table_line, name);
    check_records(console, table_line, index, dest_size);
  }
  // As the last part, `line` may hold NUL bytes and line feeds, which the table lines above
  // cannot.
  check_index_lookups(line, name);
  check_records(console, line, index, dest_size);

  const std::string_view table(text);
  check_statistics_data(console, table, name, set_no);
  check_batch_shape(table);
  // `set_no` serves here as the carried set, the one that lines before the first set number fall
  // into.
  check_readings_index(table, name, set_no);
  return 0;
}
