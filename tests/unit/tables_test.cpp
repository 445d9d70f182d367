/*
 * Checks the table parsing in layers: the tokenizer, the column index found from a header line,
 * the field picked from a data line by that index, and the lookups and set lists built on top.
 * Columns and fields are both counted without the empty ones, which is what lets an index from a
 * header line be used on a data line. Messages are compared byte for byte beside the results, so
 * their wording, order and repetition belong to the expected behavior. A console keeps what
 * earlier calls printed, so a test that reuses one sees the texts added together.
 */
#include "reader/tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "support/references.h"
#include "writers/set_elements.h"

namespace g2x {
namespace {

// Collects tokens until next() gives no value. The result holds views, not copies, so the text
// must outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> tokens;
  Tokenizer tokenizer{text, separator};
  while (std::optional<std::string_view> token = tokenizer.next()) tokens.push_back(*token);
  return tokens;
}

// A run of separators counts as one and those at the ends yield nothing, so ",,a,,b,," gives just
// "a" and "b". Spaces and carriage returns are ordinary characters: a line holding a lone "\r" is
// still a token.
TEST(TokenizerTest, SkipsEmptyTokens) {
  struct Case {
    std::string_view text;
    char separator;
    std::vector<std::string_view> expected;
  };
  const std::vector<Case> cases = {
      {"a,b,c", ',', {"a", "b", "c"}},
      {",,a,,b,,", ',', {"a", "b"}},
      {",,,", ',', {}},
      {"", ',', {}},
      {"h\n\n\nd1\r\n\r\n", '\n', {"h", "d1\r", "\r"}},
      {" a , b ", ',', {" a ", " b "}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split(c.text, c.separator), c.expected) << "text: " << c.text;
  }
}

// A statistics name must equal the whole column, while a readings name need only begin it, and the
// first match wins. In "Ts-Td,Ts" the name "Ts" is therefore 1 by the exact rule and 0 by the
// prefix rule. The prefix rule also finds "status" before a trailing carriage return, and lets an
// empty name match the first column if there is one.
TEST(FieldIndexTest, StatisticsNeedsExactAndReadingsPrefixMatch) {
  struct Case {
    std::string_view header;
    std::string_view name;
    int statistics;
    int readings;
  };
  const std::vector<Case> cases = {
      {"set_no,count,mean", "count", 1, 1},
      {"set_no,,count", "count", 1, 1},
      {",,set_no,,,count,", "count", 1, 1},
      {"set_no,count,status\r", "status", -1, 2},
      {"set_no,count,status", "status", 2, 2},
      {"Ts-Td,Ts", "Ts", 1, 0},
      {"a,b", "", -1, 0},
      {"a,b", "c", -1, -1},
      {"count", "counter", -1, -1},
      {",,,", "", -1, -1},
      {"", "set_no", -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get_statistics_field_index(c.header, c.name), c.statistics)
        << c.header << " / " << c.name;
    EXPECT_EQ(get_readings_field_index(c.header, c.name), c.readings)
        << c.header << " / " << c.name;
  }
}

// The size includes room for a terminator: with 10, nine characters fit and ten are refused with a
// message. A missing field or a negative index gives no value and prints nothing, so reporting it
// is left to the caller.
TEST(ParseRecordTest, ExtractsNonEmptyFieldsByIndex) {
  struct Case {
    std::string_view line;
    int index;
    std::size_t dest_size;
    std::optional<std::string> value;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"1,,25.4,x", 1, 1024, "25.4", ""},
      {",1,2,", 0, 1024, "1", ""},
      {"1,2\r", 1, 1024, "2\r", ""},
      {"1,2", 2, 1024, std::nullopt, ""},
      {"1,2", -1, 1024, std::nullopt, ""},
      {",,,", 0, 1024, std::nullopt, ""},
      {"123456789", 0, 10, "123456789", ""},
      {"1234567890", 0, 10, std::nullopt,
       "parse_statistics_record 216: strlen(field) >= len\n"},
  };
  for (const Case& c : cases) {
    platform::RecordingConsole console;
    EXPECT_EQ(parse_statistics_record(console, c.line, c.index, c.dest_size), c.value)
        << c.line << " @" << c.index;
    EXPECT_EQ(console.text(), c.message) << c.line << " @" << c.index;
  }
}

// The readings parser takes no size, so its limit is tested from both sides: 1023 characters pass
// and 1024 are refused. The last call asks for a fourth field of a line that has three.
TEST(ParseRecordTest, ReadingsFieldsFitIn1024Bytes) {
  const std::string fits(1023, 'a');
  const std::string too_long(1024, 'b');
  const std::string line = "1," + fits + "," + too_long;
  platform::RecordingConsole console;
  EXPECT_EQ(parse_readings_record(console, line, 1), fits);
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(parse_readings_record(console, line, 2), std::nullopt);
  EXPECT_EQ(console.text(), "parse_readings_record 653: strlen(field) >= len\n");
  EXPECT_EQ(parse_readings_record(console, line, 3), std::nullopt);
}

// A line split once answers every lookup as the per-field parse does.
TEST(SplitFieldsTest, AgreesWithPerFieldParse) {
  const std::string too_long(1024, 'z');
  const std::vector<std::string> lines = {
      "1,2,3",       ",,a,,b,,",   "",         ",,,",
      "x\r",         " a , b ",    "1,2,3,4,5", "1," + too_long + ",3",
  };
  // Reused from line to line, so split_fields must drop what it held before: after ",,a,,b,," the
  // empty line must have no field 0.
  std::vector<std::string_view> fields;
  for (const std::string& line : lines) {
    for (std::size_t limit : {std::size_t{0}, std::size_t{2}, std::size_t{9}}) {
      split_fields(line, limit, &fields);
      for (int index = -1; index < 6; ++index) {
        platform::RecordingConsole expected_console;
        const std::optional<std::string> expected =
            parse_readings_record(expected_console, line, index);
        // The limit is cast because in an unsigned comparison -1 would exceed it, and the negative
        // index would be skipped instead of tested.
        if (index >= static_cast<int>(limit)) continue;  // not kept
        platform::RecordingConsole console;
        EXPECT_EQ(readings_field(console, fields, index), expected) << line << " @" << index;
        EXPECT_EQ(console.text(), expected_console.text()) << line << " @" << index;
      }
    }
  }
}

// The search ends at the first line that gives a value, so the mean of set 2 is 3.5 and not 4.5. A
// failed field does not end it: "Count" differs in case from the column, and both lines of set 2
// print the message. A set without a line gives an empty text and no message.
TEST(ParseStatisticsDataTest, FindsTheValueOfTheFirstLineOfTheSet) {
  const char* statistics =
      "set_no,,count,mean\n"
      "1,,5,2.5\n"
      "\n"
      "2,,7,3.5\n"
      "2,,9,4.5\n"
      "x,,11,5.5\n";
  struct Case {
    const char* field;
    std::int32_t set_no;
    std::string_view value;
    const char* messages;
  };
// A macro, so that adjacent literals join into one and a row can hold the message twice.
#define ERROR336 "parse_statistics_data 336: parse_statistics_record() error \n"
  const Case cases[] = {
      {"count", 1, "5", ""},
      {"mean", 2, "3.5", ""},
      {"count", 0, "11", ""},  // "x" reads as set 0
      {"count", 3, "", ""},
      {"Count", 2, "", ERROR336 ERROR336},
      {"set_no", 1, "1", ""},
  };
#undef ERROR336
  for (const Case& c : cases) {
    platform::RecordingConsole console;
    EXPECT_EQ(parse_statistics_data(console, statistics, c.field, c.set_no), c.value)
        << c.field << " set " << c.set_no;
    EXPECT_EQ(console.text(), c.messages) << c.field << " set " << c.set_no;
  }
}

// A line of separators alone has no field to read a set from. Set 9 is in none of the texts, so
// the scan runs to the end and meets that line wherever it stands.
TEST(ParseStatisticsDataTest, LinesWithoutASetFieldAreReportedAndPassed) {
  struct Case {
    const char* statistics;
    std::int32_t set_no;
    const char* messages;
  };
#define ERROR321 "parse_statistics_data 321: parse_statistics_record() error \n"
  const Case cases[] = {
      {"set_no,count\n1,5\n,,\n", 9, ERROR321},
      {"set_no,count\n,,\n1,5\n", 9, ERROR321},
      {"\n\n", 0, ""},
      {"", 0, ""},
  };
#undef ERROR321
  for (const Case& c : cases) {
    platform::RecordingConsole console;
    EXPECT_EQ(parse_statistics_data(console, c.statistics, "count", c.set_no), "")
        << c.statistics;
    EXPECT_EQ(console.text(), c.messages) << c.statistics;
  }
}

// Flat means exactly one data line after the header; empty lines do not count, wherever they
// stand.
TEST(FlatBatchTest, CountsDataLines) {
  struct Case {
    const char* text;
    bool flat;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"\n\n", false},
      {"set_no,count\n", false},
      {"set_no,count\n1,5\n", true},
      {"set_no,count\n\n\n1,5\n\n", true},
      {"set_no,count\n1,5\n2,6\n", false},
      {"set_no,count\n1,5\n2,6\n3,7", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flat_batch(c.text), c.flat) << c.text;
  }
}

constexpr std::string_view kNoValueNo =
    "get_sets_list 455: value_no_field == -1 (this is expected on 1.00.xx "
    "Varnometer\n";

// A batch's sets are counted first and then listed: each pass prints.
TEST(GetSetsListTest, ListsSetsOfValueZeroInTwoPasses) {
  // The line with value_no 1 is left out, and set 3 is listed twice because duplicates are not
  // merged. Four data lines in two passes make eight line feeds; the empty line adds none.
  const char* statistics =
      "set_no,value_no,count\n"
      "3,0,5\n"
      "\n"
      "3,1,5\n"
      "7,0,6\n"
      "3,0,2\n";
  platform::RecordingConsole console;
  EXPECT_EQ(list_batch_sets(console, statistics), (std::vector<std::int32_t>{3, 7, 3}));
  // Every data line looked at prints a line feed, counted or not.
  EXPECT_EQ(console.text(), "\n\n\n\n\n\n\n\n");
}

// Without a value_no column there is nothing to select by. The notice comes once at the start of a
// pass, before the line feeds of its two lines.
TEST(GetSetsListTest, WithoutValueNoCountsEveryLine) {
  const char* statistics = "count,set_no\n5,1\n6,2\n";
  platform::RecordingConsole console;
  EXPECT_EQ(list_batch_sets(console, statistics), (std::vector<std::int32_t>{1, 2}));
  const std::string pass = std::string(kNoValueNo) + "\n\n";
  EXPECT_EQ(console.text(), pass + pass);
}

// A pass that prints more than is held (a line feed for each of 300,000
// lines) prints the same twice.
TEST(GetSetsListTest, TwoPassesPrintTheSameHoweverMuchTheyPrint) {
  for (int lines : {3, 300000}) {
    std::string statistics = "set_no,value_no,count\n";
    // Both shapes of line have value_no 0, so three lines list the sets 1, 2, 2.
    for (int k = 0; k < lines; ++k) statistics += k % 3 == 0 ? "1,0\n" : "2,0,4\n";
    platform::RecordingConsole once;
    const std::vector<std::int32_t> sets = get_sets_list(once, statistics);
    platform::RecordingConsole twice;
    EXPECT_EQ(list_batch_sets(twice, statistics), sets) << lines;
    // Compared inside EXPECT_TRUE, so a failure does not print two texts of 600,000 characters.
    EXPECT_TRUE(twice.text() == once.text() + once.text()) << lines;
  }
}

TEST(GetSetsListTest, UnreadableFieldsKeepThePreviousText) {
  // Line 1: set_no too long -> previous (empty) text, set 0.
  // Line 3: value_no too long -> previous value_no "0" still counts it.
  // Line 4: value_no missing -> previous "0" kept; set_no "12" read.
  const char* statistics =
      "set_no,value_no\n"
      "1234567890,0\n"
      "5,0\n"
      "6,1234567890\n"
      "12\n";
  platform::RecordingConsole console;
  // A field that is too long prints two messages, the parser's and the list's, while a missing one
  // prints the list's alone. The line feed follows in either case, because the line is still
  // listed.
  EXPECT_EQ(get_sets_list(console, statistics), (std::vector<std::int32_t>{0, 5, 6, 12}));
  EXPECT_EQ(console.text(),
            "parse_statistics_record 216: strlen(field) >= len\n"
            "get_sets_list 466: parse_statistics_record() error (set_no)\n"
            "\n"
            "\n"
            "parse_statistics_record 216: strlen(field) >= len\n"
            "get_sets_list 474: parse_statistics_header() error (value_no)\n"
            "\n"
            "get_sets_list 474: parse_statistics_header() error (value_no)\n"
            "\n");
}

TEST(GetSetsListTest, ReportsMissingColumns) {
  {
    platform::RecordingConsole console;
    // A text without a header line is reported as lacking both columns, but it has no line to
    // list.
    EXPECT_EQ(get_sets_list(console, "\n\n"), std::vector<std::int32_t>{});
    EXPECT_EQ(console.text(),
              "get_sets_list 448: set_no_field == -1\n" + std::string(kNoValueNo));
  }
  {
    // Without a set_no column every line fails and keeps the empty text.
    platform::RecordingConsole console;
    // With no value_no column the line counts, and its empty set text reads as 0.
    EXPECT_EQ(get_sets_list(console, "count\n5\n"), std::vector<std::int32_t>{0});
    EXPECT_EQ(console.text(),
              "get_sets_list 448: set_no_field == -1\n" + std::string(kNoValueNo) +
                  "get_sets_list 466: parse_statistics_record() error (set_no)\n"
                  "\n");
  }
}

}  // namespace
}  // namespace g2x
