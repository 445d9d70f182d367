#include "reader/readings_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace g2x {
namespace {

// Without a name for the missing-field message, the column reports nothing when its field is
// absent.
ReadingsColumn column(const char* name, Carry carry = Carry::kEarlierLines) {
  return {name, std::nullopt, 0, carry};
}

// Every line's fields as "text@source", "-" where there is none, one row per
// line. The lines are resolved last first: a line's fields must not depend
// on which lines were resolved before it.
std::string resolved(const ReadingsIndex& index) {
  // An empty index has no last line to count down from.
  if (index.empty()) return "";
  std::vector<std::string> rows(index.last_line() + 1);
  std::vector<LineField> fields;
  // The test comes before the decrement, so with last_line() 1 the body sees 1, then 0. An
  // unsigned `line >= 0` would never end.
  for (std::uint32_t line = index.last_line() + 1; line-- > 0;) {
    index.resolve(line, &fields);
    for (const LineField& field : fields) {
      std::string& row = rows[line];
      if (!row.empty()) row += ' ';
      row += !field.source ? "-" : std::string(field.text) + "@" + std::to_string(*field.source);
    }
  }
  std::string out;
  for (const std::string& row : rows) out += row + "\n";
  return out;
}

TEST(ReadingsIndex, MissingFieldsAreCarriedAsEachColumnSays) {
  // 1024 characters are already too many: the field counts as missing and the earlier value is
  // carried.
  const std::string too_long(1024, 'L');
  struct Case {
    const char* what;
    std::string readings;
    std::vector<ReadingsColumn> columns;
    std::string resolved;
  };
  const std::vector<Case> cases = {
      {"from the last line that gave one, or from before the pass",
       "set_no,a,b\n1,x\n2,x2,y2\n3\n",
       {column("set_no"), column("a"), column("b")},
       "1@0 x@0 -\n"
       "2@1 x2@1 y2@1\n"
       "3@2 x2@1 y2@1\n"},
      {"a field too long for its buffer gives nothing",
       "set_no,a\n1,x\n1," + too_long + "\n",
       {column("set_no"), column("a")},
       "1@0 x@0\n"
       "1@1 x@0\n"},
      {"fields far into a long line are found as well",
       "set_no,a,b\n1,x,y\n2," + std::string(70000, 'L') + ",far\n",
       {column("set_no"), column("a"), column("b")},
       "1@0 x@0 y@0\n"
       "2@1 x@0 far@1\n"},
      {"each run of lines lacking a column carries from the line before it",
       "set_no,a,b\n1,x\n1\n1,y,v\n1\n1,z\n",
       {column("set_no"), column("a"), column("b")},
       "1@0 x@0 -\n"
       "1@1 x@0 -\n"
       "1@2 y@2 v@2\n"
       "1@3 y@2 v@2\n"
       "1@4 z@4 v@2\n"},
      {"own line only: an earlier value is not taken",
       "set_no,a\n1,x\n1\n",
       {column("set_no"), column("a", Carry::kOwnLineOnly)},
       "1@0 x@0\n"
       "1@1 -\n"},
      {"earlier positive sets: lines of set 0 and below give nothing, even to themselves",
       "set_no,i\n0,5\n1,6\n0,7\n-1,8\n2\n",
       {column("set_no"), column("i", Carry::kEarlierPositiveSets)},
       "0@0 -\n"
       "1@1 6@1\n"
       "0@2 6@1\n"
       "-1@3 6@1\n"
       "2@4 6@1\n"},
      {"a column the column line lacks is never there",
       "set_no,a\n1,x,y\n",
       {column("set_no"), column("z"), column("a")},
       "1@0 - x@0\n"},
      {"columns found by the prefix of their name, in any order",
       "status\r,amount,set_no\nok,3,1\n",
       {column("set_no"), column("am"), column("status")},
       "1@0 3@0 ok@0\n"},
      {"empty and lone carriage-return lines are skipped, the column line's too",
       "\r\n\nset_no,a\r\n\r\n1,x\r\n\n\r\n2\r\n",
       {column("set_no"), column("a")},
       "1@0 x\r@0\n"
       "2\r@1 x\r@0\n"},
      {"no column line: no lines", "\r\n\n", {column("set_no")}, ""},
  };
  for (const Case& c : cases) {
    // The index keeps views of the readings, so the case must outlive it.
    const ReadingsIndex index(c.readings, c.columns, 0);
    EXPECT_EQ(resolved(index), c.resolved) << c.what;
  }
}

TEST(ReadingsIndex, OwnFieldsTakeNothingFromOtherLines) {
  const ReadingsIndex index(
      "set_no,i,a\n1,5,x\n0,6\n",
      {column("set_no"), column("i", Carry::kEarlierPositiveSets), column("a")}, 0);
  std::vector<std::optional<std::string_view>> fields;
  index.own_fields(1, &fields);
  EXPECT_EQ(fields,
            (std::vector<std::optional<std::string_view>>{"0", std::nullopt, std::nullopt}));
  // Reusing the vector shows that a call replaces its contents and does not append.
  index.own_fields(0, &fields);
  EXPECT_EQ(fields, (std::vector<std::optional<std::string_view>>{"1", "5", "x"}));
}

// For each line, column by column: a field too long for its buffer, then
// the missing-field message of a column that has one.
TEST(ReadingsIndex, ReportsEveryLinesProblemsInColumnOrder) {
  const std::string too_long(1024, 'L');
  // The index keeps views of the text.
  const std::string readings = "set_no,a,b,c\n"
                               "1\n"
                               "1," + too_long + "," + too_long + "\n"
                               "1,x,y,z\n";
  const ReadingsIndex index(readings,
                            {{"set_no", "set_no", 1},
                             {"a", "a", 2},
                             {"b", std::nullopt, 0, Carry::kOwnLineOnly},
                             {"c", "c", 3},
                             {"d", "d", 4}},
                            0);
  platform::RecordingConsole console;
  index.report(console, "conv");
  const std::string long_field = "parse_readings_record 653: strlen(field) >= len\n";
  EXPECT_EQ(console.text(),
            "conv 2: parse_readings_record() error (a)\n"
            "conv 3: parse_readings_record() error (c)\n"
            "conv 4: parse_readings_record() error (d)\n" +
                long_field + "conv 2: parse_readings_record() error (a)\n" + long_field +
                "conv 3: parse_readings_record() error (c)\n"
                "conv 4: parse_readings_record() error (d)\n"
                "conv 4: parse_readings_record() error (d)\n");
}

TEST(ReadingsIndex, GroupsLinesBySetWithEarlyLinesInTheCarriedSet) {
  // Lines 0 and 1 come before the first set number.
  const ReadingsIndex index("a,set_no\np\nq\nr,3\ns\nt,4\nu,3\n",
                            {column("a"), column("set_no")}, 1);
  struct Case {
    std::int32_t set;
    std::optional<std::int32_t> carried;
    std::vector<std::uint32_t> lines;
  };
  const std::vector<Case> cases = {
      {3, std::nullopt, {2, 3, 5}},
      {3, 3, {0, 1, 2, 3, 5}},
      {4, 3, {4}},
      {7, 7, {0, 1}},
      {7, std::nullopt, {}},
      {-1, -1, {0, 1}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> lines;
    index.for_each_line_of_set(c.set, c.carried,
                               [&](std::uint32_t line) { lines.push_back(line); });
    // -99 stands for no carried set in the message, since -1 is a real case here.
    EXPECT_EQ(lines, c.lines) << "set " << c.set << " carried " << c.carried.value_or(-99);
  }
  EXPECT_EQ(index.set_of(1), std::nullopt);
  EXPECT_EQ(index.set_of(3), 3);
  EXPECT_EQ(index.set_of(5), 3);
}

TEST(ReadingsIndex, SetRunsBeginWhereTheSetChangesWithNoSetCountingAsMinusOne) {
  // Lines: p (no set yet), q -1, r -1, s 2, t 2, u -1; asked out of order.
  const ReadingsIndex index("a,set_no\np\nq,-1\nr,-1\ns,2\nt,2\nu,-1\n",
                            {column("a"), column("set_no")}, 1);
  const std::vector<bool> starts = {true, false, false, true, false, true};
  for (std::uint32_t line : {5u, 0u, 3u, 1u, 4u, 2u}) {
    EXPECT_EQ(index.starts_set_run(line), starts[line]) << "line " << line;
  }
}

TEST(ReadingsIndex, WithoutASetColumnEveryLineIsInTheCarriedSet) {
  // The set numbers 1 and 2 are in the text, but with no set column named they group nothing.
  const ReadingsIndex index("set_no,a\n1,x\n2,y\n", {column("set_no"), column("a")},
                            std::nullopt);
  std::vector<std::uint32_t> lines;
  index.for_each_line_of_set(5, 5, [&](std::uint32_t line) { lines.push_back(line); });
  EXPECT_EQ(lines, (std::vector<std::uint32_t>{0, 1}));
  lines.clear();
  index.for_each_line_of_set(1, std::nullopt, [&](std::uint32_t line) { lines.push_back(line); });
  EXPECT_TRUE(lines.empty());
}

TEST(ReadingsIndex, ReadingIndexIsTheFieldLessOneWrapping) {
  EXPECT_EQ(reading_index_from_field("7"), 6);
  // A field that is not a number reads as 0, which gives -1.
  EXPECT_EQ(reading_index_from_field("x"), -1);
  // One less than the smallest value must wrap to the largest; plain signed subtraction would be
  // undefined here.
  EXPECT_EQ(reading_index_from_field("-2147483648"), 2147483647);
}

// Runs of lines lacking a value carry it from a line with a long field
// before it. The lines are replayed as the writers replay them: set by set,
// each pass jumping back to the set's first line, then the last line.
// Each pass reads a long line at most twice, as its own and as a source,
// however many lines carry from it.
TEST(ReadingsIndex, CarryingFromALongLineReadsItOncePerPass) {
  constexpr std::uint32_t kLacking = 1000;
  const std::string long_note(1 << 20, 'n');
  std::string readings = "set_no,note,a\n";
  for (const char* value : {"x", "y"}) {
    readings += "1," + long_note + "," + value + "\n";
    // Alternating sets put lacking lines of both sets after each long line, so each pass has to
    // carry across lines of the other set.
    for (std::uint32_t i = 0; i < kLacking; ++i) readings += i % 2 ? "1\n" : "2\n";
  }
  const ReadingsIndex index(readings, {column("set_no"), column("a")}, 0);
  const std::uint32_t second_source = kLacking + 1;
  std::vector<LineField> fields;
  std::vector<std::uint32_t> wrong;
  auto check = [&](std::uint32_t line) {
    index.resolve(line, &fields);
    const bool first = line < second_source;
    const LineField expected{first ? 0u : second_source, first ? "x" : "y"};
    if (fields[1].source != expected.source || fields[1].text != expected.text) {
      wrong.push_back(line);
    }
  };
  for (std::int32_t set : {1, 2}) {
    index.for_each_line_of_set(set, std::nullopt, check);
    // The last line is in set 1, so after set 2 this jumps out of the set just replayed.
    check(index.last_line());
  }
  // The streamed part runs only when the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " lines carry the wrong value, first "
                             << wrong.front();
  // Two passes, two reads each: about 8 MiB. Scanning a long line again for each of the 2000
  // lacking lines would take about 2 GiB.
  EXPECT_LE(index.scanned_bytes(), 2 * 2 * readings.size());
}

// Line starts are kept in blocks of 2^16 lines: lines far into a text, in
// sets that come back, carrying a value across block borders.
TEST(ReadingsIndex, LinesFarIntoALongTextKeepTheirPlaceSetAndCarriedValue) {
  // This is 196613, a few lines into the fourth block.
  constexpr std::uint32_t kLines = 3 * 65536 + 5;
  std::string readings = "set,v\n1,first\n";
  for (std::uint32_t line = 1; line < kLines; ++line) {
    // Set 2 for a stretch in the middle, set 1 around it; no value after line 0.
    readings += (line >= 70000 && line < 140000) ? "2\n" : "1\n";
  }
  readings += "1,last\n";
  const ReadingsIndex index(readings, {column("set"), column("v")}, 0);
  ASSERT_EQ(index.last_line(), kLines);
  std::vector<LineField> fields;
  // These are both sides of the first block border, both sides of the change back to set 1, and
  // the last line still without a value of its own.
  for (std::uint32_t line : {65535u, 65536u, 139999u, 140000u, kLines - 1}) {
    index.resolve(line, &fields);
    EXPECT_EQ(fields[1].source, 0) << line;
    EXPECT_EQ(fields[1].text, "first") << line;
    EXPECT_EQ(fields[0].text, (line >= 70000 && line < 140000) ? "2" : "1") << line;
    EXPECT_EQ(fields[0].source, static_cast<std::int32_t>(line)) << line;
  }
  index.resolve(kLines, &fields);
  EXPECT_EQ(fields[1].text, "last");
  std::uint32_t in_set_two = 0;
  std::uint32_t first_of_two = 0;
  index.for_each_line_of_set(2, std::nullopt, [&](std::uint32_t line) {
    if (in_set_two++ == 0) first_of_two = line;
  });
  EXPECT_EQ(in_set_two, 70000u);
  EXPECT_EQ(first_of_two, 70000u);
  EXPECT_EQ(index.set_of(139999), 2);
  EXPECT_EQ(index.set_of(140000), 1);
}

// What an index shows of every line: its fields resolved, its set, where
// set runs begin, the lines of each set and what a pass prints.
std::string everything(const ReadingsIndex& index) {
  std::string out = resolved(index);
  if (index.empty()) return out;
  for (std::uint32_t line = 0; line <= index.last_line(); ++line) {
    out += std::to_string(index.set_or(line, -9));
    out += index.starts_set_run(line) ? '+' : '.';
  }
  for (std::int32_t set = -1; set <= 6; ++set) {
    for (const std::optional<std::int32_t> carried : {std::optional<std::int32_t>(), std::optional<std::int32_t>(set)}) {
      out += "\nset ";
      out += std::to_string(set);
      out += ':';
      index.for_each_run_of_set(set, carried, [&](std::uint32_t first, std::uint32_t end) {
        out += ' ';
        out += std::to_string(first);
        out += '-';
        out += std::to_string(end);
      });
    }
  }
  platform::RecordingConsole console;
  index.report(console, "conv");
  out += '\n';
  out += console.text();
  out += index.last_line_stands_alone() ? "alone" : "not alone";
  return out;
}

// Lines of a few megabytes, drawn from `seed`: set numbers now and then
// (none at all for the first `without_sets` lines), fields left out or too
// long, empty lines and line ends of both kinds.
std::string random_readings(std::uint32_t seed, std::uint32_t without_sets) {
  std::string text = "set,idx,v,st\r\n";
  std::uint32_t state = seed;
  auto draw = [&](std::uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  // Long stretches of lines without an index or a value, so that pieces
  // begin inside them.
  bool no_index = false;
  bool no_value = false;
  for (std::uint32_t line = 0; text.size() < (std::size_t{3} << 20); ++line) {
    if (draw(300) == 0) no_index = !no_index;
    if (draw(300) == 0) no_value = !no_value;
    if (line >= without_sets && draw(4) == 0) text += std::to_string(draw(7) - 1);
    text += ',';
    if (!no_index && draw(3) != 0) text += std::to_string(draw(1000));
    if (!no_value && draw(5) != 0) {
      text += ',';
      text += draw(50000) == 0 ? std::string(1100, 'L') : std::to_string(draw(100));
      if (draw(2) == 0) text += ",s";
    }
    text += draw(2) == 0 ? "\r\n" : "\n";
    if (draw(40) == 0) text += draw(2) == 0 ? "\n" : "\r\n";
  }
  return text;
}

// Equal, or where they first differ: the texts are too long to print.
testing::AssertionResult same_text(const std::string& got, const std::string& expected) {
  if (got == expected) return testing::AssertionSuccess();
  const auto at = static_cast<std::size_t>(
      std::mismatch(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), expected.size())),
                    expected.begin()).first - got.begin());
  const std::size_t from = at < 200 ? 0 : at - 200;
  return testing::AssertionFailure() << "differ at byte " << at << ":\n"
                                     << got.substr(from, 400) << "\nexpected:\n"
                                     << expected.substr(from, 400);
}

TEST(ReadingsIndex, AnIndexBuiltSideBySideIsTheIndexOfOnePass) {
  const ReadingsIndex::SideBySide last_first = [](std::size_t count, const auto& work) {
    for (std::size_t i = count; i-- > 0;) work(i);
  };
  // A piece that failed on a worker is indexed again by the thread that
  // needs it.
  const ReadingsIndex::SideBySide twice = [](std::size_t count, const auto& work) {
    for (std::size_t i = 0; i < count; ++i) {
      work(i);
      work(i);
    }
  };
  const ReadingsIndex::SideBySide on_threads = [](std::size_t count, const auto& work) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back([&work, i] { work(i); });
    for (std::thread& thread : threads) thread.join();
  };
  const std::vector<ReadingsColumn> columns = {
      column("set"), column("idx", Carry::kEarlierPositiveSets),
      {"v", "v", 5, Carry::kEarlierLines}, column("st", Carry::kOwnLineOnly)};
  struct Case {
    std::uint32_t seed;
    std::uint32_t without_sets;  // lines before the first set number
    std::optional<std::size_t> set_column;
  };
  for (const Case c : {Case{1, 0, 0}, Case{2, 120000, 0}, Case{3, 0, std::nullopt}}) {
    const std::string readings = random_readings(c.seed, c.without_sets);
    const std::string one_pass = everything(ReadingsIndex(readings, columns, c.set_column));
    EXPECT_TRUE(
        same_text(everything(ReadingsIndex(readings, columns, c.set_column, last_first)), one_pass))
        << c.seed;
    EXPECT_TRUE(
        same_text(everything(ReadingsIndex(readings, columns, c.set_column, twice)), one_pass))
        << c.seed;
    EXPECT_TRUE(
        same_text(everything(ReadingsIndex(readings, columns, c.set_column, on_threads)), one_pass))
        << c.seed;
  }
}

// The report printed range by range, each through a lookup of its own, is
// the report of one pass, however the units are cut.
TEST(ReadingsIndex, TheReportPrintedRangeByRangeIsTheReportOfOnePass) {
  const std::vector<ReadingsColumn> columns = {
      column("set"), {"idx", "idx", 3, Carry::kEarlierLines}, {"v", "v", 5, Carry::kEarlierLines}};
  const std::string readings = random_readings(4, 0);
  const ReadingsIndex index(readings, columns, 0);
  platform::RecordingConsole one_pass;
  index.report(one_pass, "conv");
  ASSERT_GT(index.report_units(), 100u);
  for (std::size_t per_range : {1, 3, 64, 1000000}) {
    platform::RecordingConsole in_ranges;
    for (std::size_t first = 0; first < index.report_units(); first += per_range) {
      ReadingsIndex::Lookup lookup;
      index.report_range(in_ranges, "conv", lookup,
                         {first, std::min(first + per_range, index.report_units())});
    }
    EXPECT_TRUE(same_text(in_ranges.text(), one_pass.text())) << per_range;
  }
}

}  // namespace
}  // namespace g2x
