#include "reader/tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace g2x {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> tokens;
  Tokenizer tokenizer{text, separator};
  std::string_view token;
  while (tokenizer.next(&token)) tokens.push_back(token);
  return tokens;
}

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

TEST(ParseRecordTest, ExtractsNonEmptyFieldsByIndex) {
  struct Case {
    std::string_view line;
    int index;
    std::size_t dest_size;
    int expected;
    std::string_view value;  // dest afterwards ("old" when untouched)
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"1,,25.4,x", 1, 1024, 4, "25.4", ""},
      {",1,2,", 0, 1024, 1, "1", ""},
      {"1,2\r", 1, 1024, 2, "2\r", ""},
      {"1,2", 2, 1024, -1, "old", ""},
      {"1,2", -1, 1024, -1, "old", ""},
      {",,,", 0, 1024, -1, "old", ""},
      {"123456789", 0, 10, 9, "123456789", ""},
      {"1234567890", 0, 10, -1, "old",
       "parse_statistics_record 216: strlen(field) >= len\n"},
  };
  for (const Case& c : cases) {
    ConsoleCapture console;
    std::string dest = "old";
    EXPECT_EQ(parse_statistics_record(c.line, c.index, &dest, c.dest_size),
              c.expected)
        << c.line << " @" << c.index;
    EXPECT_EQ(dest, c.value) << c.line << " @" << c.index;
    EXPECT_EQ(console.text(), c.message) << c.line << " @" << c.index;
  }
}

TEST(ParseRecordTest, ReadingsFieldsFitIn1024Bytes) {
  const std::string fits(1023, 'a');
  const std::string too_long(1024, 'b');
  const std::string line = "1," + fits + "," + too_long;
  ConsoleCapture console;
  std::string dest = "old";
  EXPECT_EQ(parse_readings_record(line, 1, &dest), 1023);
  EXPECT_EQ(dest, fits);
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(parse_readings_record(line, 2, &dest), -1);
  EXPECT_EQ(dest, fits);
  EXPECT_EQ(console.text(), "parse_readings_record 653: strlen(field) >= len\n");
  EXPECT_EQ(parse_readings_record(line, 3, &dest), -1);
}

// A line split once answers every lookup as the per-field parse does.
TEST(SplitFieldsTest, AgreesWithPerFieldParse) {
  const std::string too_long(1024, 'z');
  const std::vector<std::string> lines = {
      "1,2,3",       ",,a,,b,,",   "",         ",,,",
      "x\r",         " a , b ",    "1,2,3,4,5", "1," + too_long + ",3",
  };
  std::vector<std::string_view> fields;
  for (const std::string& line : lines) {
    for (std::size_t limit : {std::size_t{0}, std::size_t{2}, std::size_t{9}}) {
      split_fields(line, limit, &fields);
      for (int index = -1; index < 6; ++index) {
        std::string dest;
        std::string expected_message;
        int expected;
        {
          ConsoleCapture console;
          expected = parse_readings_record(line, index, &dest);
          expected_message = console.text();
        }
        if (index >= static_cast<int>(limit)) continue;  // not kept
        ConsoleCapture console;
        std::string_view field;
        EXPECT_EQ(readings_field(fields, index, &field), expected)
            << line << " @" << index;
        EXPECT_EQ(console.text(), expected_message) << line << " @" << index;
        if (expected >= 0) {
          EXPECT_EQ(field, dest) << line << " @" << index;
        }
      }
    }
  }
}

TEST(ParseStatisticsDataTest, ReportsMissingArguments) {
  std::string buffer = "old";
  {
    ConsoleCapture console;
    EXPECT_EQ(parse_statistics_data(nullptr, nullptr, nullptr, 1), -1);
    EXPECT_EQ(console.text(),
              "parse_statistics_data 279: data==NULL\n"
              "parse_statistics_data: field==NULL\n"
              "parse_statistics_data: buffer == NULL || len < 0");
  }
  {
    ConsoleCapture console;
    EXPECT_EQ(parse_statistics_data("set_no\n1\n", &buffer, nullptr, 1), -1);
    EXPECT_EQ(console.text(), "parse_statistics_data: field==NULL\n");
    EXPECT_EQ(buffer, "old");
  }
}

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
    int expected;
    std::string_view value;
    const char* messages;
  };
#define ERROR336 "parse_statistics_data 336: parse_statistics_record() error \n"
  const Case cases[] = {
      {"count", 1, 1, "5", ""},
      {"mean", 2, 3, "3.5", ""},
      {"count", 0, 2, "11", ""},  // "x" reads as set 0
      {"count", 3, 0, "", ""},
      {"Count", 2, 0, "", ERROR336 ERROR336},
      {"set_no", 1, 1, "1", ""},
  };
#undef ERROR336
  for (const Case& c : cases) {
    ConsoleCapture console;
    std::string buffer = "old";
    EXPECT_EQ(parse_statistics_data(statistics, &buffer, c.field, c.set_no),
              c.expected)
        << c.field << " set " << c.set_no;
    EXPECT_EQ(buffer, c.value) << c.field << " set " << c.set_no;
    EXPECT_EQ(console.text(), c.messages) << c.field << " set " << c.set_no;
  }
}

TEST(ParseStatisticsDataTest, StatusComesFromTheLastLine) {
  std::string buffer = "old";
  ConsoleCapture console;
  // The last line lacks the set column: -1 with message 321.
  EXPECT_EQ(parse_statistics_data("set_no,count\n1,5\n,,\n", &buffer, "count", 9),
            -1);
  EXPECT_EQ(console.text(),
            "parse_statistics_data 321: parse_statistics_record() error \n");
  EXPECT_EQ(buffer, "");
  // A later mismatching line resets the status to 0.
  EXPECT_EQ(parse_statistics_data("set_no,count\n,,\n1,5\n", &buffer, "count", 9),
            0);
  EXPECT_EQ(parse_statistics_data("\n\n", &buffer, "count", 0), 0);
  EXPECT_EQ(parse_statistics_data("", &buffer, "count", 0), 0);
}

TEST(FlatBatchTest, CountsDataLines) {
  struct Case {
    const char* text;
    int expected;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"\n\n", 0},
      {"set_no,count\n", 0},
      {"set_no,count\n1,5\n", 1},
      {"set_no,count\n\n\n1,5\n\n", 1},
      {"set_no,count\n1,5\n2,6\n", 0},
      {"set_no,count\n1,5\n2,6\n3,7", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flat_batch(c.text), c.expected) << c.text;
  }
  ConsoleCapture console;
  EXPECT_EQ(flat_batch(nullptr), -1);
  EXPECT_EQ(console.text(), "flat_batch: statisticsBuffer==NULL\n");
}

constexpr std::string_view kNoValueNo =
    "get_sets_list 455: value_no_field == -1 (this is expected on 1.00.xx "
    "Varnometer\n";

TEST(GetSetsListTest, CountsThenFillsInTwoPasses) {
  const char* statistics =
      "set_no,value_no,count\n"
      "3,0,5\n"
      "\n"
      "3,1,5\n"
      "7,0,6\n"
      "3,0,2\n";
  ConsoleCapture console;
  int count = -5;
  ASSERT_EQ(get_sets_list(statistics, &count, nullptr), 0);
  EXPECT_EQ(count, 3);
  std::vector<std::int32_t> sets(static_cast<std::size_t>(count), -1);
  ASSERT_EQ(get_sets_list(statistics, &count, sets.data()), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(sets, (std::vector<std::int32_t>{3, 7, 3}));
  // Every data line looked at prints a line feed, counted or not.
  EXPECT_EQ(console.text(), "\n\n\n\n\n\n\n\n");
}

TEST(GetSetsListTest, WithoutValueNoCountsEveryLine) {
  const char* statistics = "count,set_no\n5,1\n6,2\n";
  ConsoleCapture console;
  int count = 0;
  ASSERT_EQ(get_sets_list(statistics, &count, nullptr), 0);
  EXPECT_EQ(count, 2);
  std::vector<std::int32_t> sets(2);
  ASSERT_EQ(get_sets_list(statistics, &count, sets.data()), 0);
  EXPECT_EQ(sets, (std::vector<std::int32_t>{1, 2}));
  const std::string pass = std::string(kNoValueNo) + "\n\n";
  EXPECT_EQ(console.text(), pass + pass);
}

TEST(GetSetsListTest, StopsWhenTheListIsFull) {
  ConsoleCapture console;
  int count = 1;
  std::int32_t sets[2] = {-1, -1};
  ASSERT_EQ(get_sets_list("set_no,value_no\n4,0\n5,0\n6,0\n", &count, sets),
            0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(sets[0], 4);
  EXPECT_EQ(sets[1], -1);
  EXPECT_EQ(console.text(),
            "\nget_sets_list 489: *count > in_count. input buffer too small\n");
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
  ConsoleCapture console;
  int count = 4;
  std::vector<std::int32_t> sets(4, -1);
  ASSERT_EQ(get_sets_list(statistics, &count, sets.data()), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(sets, (std::vector<std::int32_t>{0, 5, 6, 12}));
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

TEST(GetSetsListTest, ReportsMissingColumnsAndArguments) {
  {
    ConsoleCapture console;
    int count = 0;
    ASSERT_EQ(get_sets_list("\n\n", &count, nullptr), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(console.text(),
              "get_sets_list 448: set_no_field == -1\n" + std::string(kNoValueNo));
  }
  {
    // Without a set_no column every line fails and keeps the empty text.
    ConsoleCapture console;
    int count = 1;
    std::int32_t set = -1;
    ASSERT_EQ(get_sets_list("count\n5\n", &count, &set), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(console.text(),
              "get_sets_list 448: set_no_field == -1\n" + std::string(kNoValueNo) +
                  "get_sets_list 466: parse_statistics_record() error (set_no)\n"
                  "\n");
  }
  {
    ConsoleCapture console;
    EXPECT_EQ(get_sets_list(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(console.text(),
              "get_sets_list:statisticsBuffer==NULL\n"
              "get_sets_list:count==NULL\n");
  }
}

}  // namespace
}  // namespace g2x
