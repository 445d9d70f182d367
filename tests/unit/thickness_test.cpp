#include "writers/thickness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace g2x {
namespace {

std::string reading(const char* index, const char* date, const char* value,
                    const char* attributes = "") {
  return std::string("<reading index=\"") + index + "\"" + attributes +
         ">\n<date_time>" + date + "</date_time>\n<value>" + value +
         "</value>\n</reading>\n";
}

const ReadingsPass kCoatingPass = {
    "process4172", 1638, 1653, 1664, 1676, false, false, "",
};
const ReadingsPass kWalPass = {
    "processWAL", 3097, 3112, 3126, 3138, true, true, " coating=\"0\"",
};

std::string run_pass(const ReadingsPass& pass, const char* header,
                     const char* readings, const char* units,
                     std::int32_t set_number, ReadingState* state) {
  Document doc;
  ThicknessReadings batch;
  write_thickness_readings(&doc, pass, header, readings, units, set_number,
                           &batch, state);
  return doc.pending;
}

TEST(ClassifyBatch, FollowsLineCountAndBatchDefinition) {
  struct Case {
    const char* statistics;
    const char* header;
    bool pa2_known;
    int flat;
    batch_kind kind;
  };
  const char* kPa2 = "batch_defn: x PA2_data y\n";
  const std::vector<Case> cases = {
      {"set_no\n0\n", kPa2, true, 1, batch_kind::flat},
      {"set_no\n0\n1\n", kPa2, true, 0, batch_kind::pa2},
      {"set_no\n", kPa2, true, 0, batch_kind::pa2},
      {"set_no\n0\n1\n", "batch_defn: pa2_data\n", true, 0, batch_kind::sets},
      {"set_no\n0\n1\n", "units: mils\n", true, 0, batch_kind::sets},
      {"set_no\n0\n1\n", kPa2, false, 0, batch_kind::sets},
  };
  for (const Case& c : cases) {
    BatchTexts texts{c.header, "", c.statistics};
    std::string field;
    batch_kind kind = batch_kind::none;
    EXPECT_EQ(classify_batch("process4172", texts, &field, c.pa2_known, &kind),
              c.flat)
        << c.statistics << c.header;
    EXPECT_EQ(kind, c.kind) << c.statistics << c.header;
  }
}

TEST(SetNames, SuffixAndRootOnlyForLaterSetsOfBatchesThatAreNotFlat) {
  struct Case {
    const char* folder;
    int flat;
    std::int32_t set_number;
    const char* batch_name;
    const char* root_batch;  // the element, or "" when none is written
  };
  const std::string long_name(80, 'B');
  const std::string long_suffixed = long_name + "s12";
  const std::string long_root = "<root_batch>" + long_name + "</root_batch>\n";
  const std::vector<Case> cases = {
      {"B0003_SHIP", 0, 0, "B0003", "<root_batch>root:B0003</root_batch>\n"},
      {"B0003_SHIP", 0, 2, "B0003s2", "<root_batch>B0003</root_batch>\n"},
      {"B0004_a_b", 1, 2, "B0004", ""},
      {"B0005", -1, 3, "B0005", ""},
      {"B&1", 0, -2147483647 - 1, "B&1s-2147483648",
       "<root_batch>B&amp;1</root_batch>\n"},
      {long_name.c_str(), 0, 12, long_suffixed.c_str(), long_root.c_str()},
  };
  for (const Case& c : cases) {
    SetNames names = make_set_names(c.folder, c.flat, c.set_number);
    EXPECT_EQ(names.batch_name, c.batch_name) << c.folder << " " << c.set_number;
    Document doc;
    write_root_batch(&doc, c.flat, c.set_number, names);
    EXPECT_EQ(doc.pending, crlf(c.root_batch)) << c.folder << " " << c.set_number;
  }
}

TEST(ThicknessReadings, ExcludedLinesShiftLaterIndicesUntilTheSetChanges) {
  const char* readings =
      "set_no,index,timestamp,Thick,status\r\n"
      "1,1,2012-10-16 14:05:33,1.5,ok\r\n"
      "1,2,2012-10-16 14:05:34,2,ok\r\n"
      "1,3,2012-10-16 14:05:35,3,X\r\n"
      "1,4,2012-10-16 14:05:36,4,x\r\n"   // lower case: kept
      "2,1,2012-10-16 14:05:37,5,aXb\r\n"  // another set: counts there
      "1,6,2012-10-16 14:05:38,6,ok\r\n";  // set changed: shift restarts
  ReadingState state;
  EXPECT_EQ(run_pass(kCoatingPass, "label: Thick\n", readings, "mils", 1, &state),
            crlf(reading("0", "1350396333", "1.500000") +
                 reading("1", "1350396334", "2.000000") +
                 reading("2", "1350396336", "4.000000") +
                 reading("5", "1350396338", "6.000000")));
  EXPECT_EQ(run_pass(kCoatingPass, "label: Thick\n", readings, "mils", 2, &state),
            "");
}

TEST(ThicknessReadings, MissingFieldsKeepEarlierValuesAcrossLinesAndPasses) {
  // No status column: nothing is excluded. "label" absent: the first
  // column is the thickness column.
  const char* first =
      "T,set_no,index,timestamp\n"
      "25.4,3,1,2012-10-16 14:05:33\n"
      "50.8,3,2\n"
      "76.2,3\n";
  ConsoleCapture console;
  ReadingState state;
  EXPECT_EQ(run_pass(kCoatingPass, "units: x\n", first, "microns", 3, &state),
            crlf(reading("0", "1350396333", "1.000000") +
                 reading("1", "1350396333", "2.000000") +
                 reading("1", "1350396333", "3.000000")));
  // A later set, here of another text, starts from what the last line left.
  EXPECT_EQ(run_pass(kCoatingPass, "label: T\n", "set_no,index,T\n7\n", "mm", 7,
                     &state),
            crlf(reading("1", "1350396333", "3.000000")));
  EXPECT_EQ(console.text(),
            "process4172 1664: parse_readings_record() error (timestamp)\n"
            "process4172 1653: parse_readings_record() error (index)\n"
            "process4172 1664: parse_readings_record() error (timestamp)\n"
            "process4172 1653: parse_readings_record() error (index)\n"
            "process4172 1664: parse_readings_record() error (timestamp)\n"
            "process4172 1676: parse_readings_record() error (thickness)\n");
}

TEST(ThicknessReadings, WithoutSetColumnNothingIsWritten) {
  ConsoleCapture console;
  ReadingState state;
  EXPECT_EQ(run_pass(kCoatingPass, "label: T\n", "index,T\n1,2\n2,3\n", "mils",
                     0, &state),
            "");
  EXPECT_EQ(console.text(),
            "process4172 1638: parse_readings_record() error (set_no)\n"
            "process4172 1664: parse_readings_record() error (timestamp)\n"
            "process4172 1638: parse_readings_record() error (set_no)\n"
            "process4172 1664: parse_readings_record() error (timestamp)\n");
}

TEST(ThicknessReadings, IndexArithmeticWrapsAround) {
  const char* readings =
      "set_no,index,timestamp,T,status\n"
      "1,-2147483648,0,1,ok\n"
      "1,9,0,1,X\n"
      "1,-2147483647,0,1,ok\n";
  ReadingState state;
  EXPECT_EQ(run_pass(kCoatingPass, "label: T\n", readings, "mils", 1, &state),
            crlf(reading("2147483647", "4294967295", "1.000000") +
                 reading("2147483647", "4294967295", "1.000000")));
}

TEST(ThicknessReadings, NumberedSetZeroLeavesOutZeroValues) {
  const char* readings =
      "set_no,index,timestamp,T\n"
      "0,7,0,1.5\n"
      "0,8,0,0\n"
      "0,9,0,0.002\n"
      "1,4,0,1.5\n"
      "1,5,0,0\n"
      "1,6,0,0.002\n";
  const char* kAttributes = " coating=\"0\"";
  ReadingState state;
  state.index = 99;
  EXPECT_EQ(run_pass(kWalPass, "label: T\n", readings, "inch", 0, &state),
            crlf(reading("0", "4294967295", "1500.000000", kAttributes) +
                 reading("1", "4294967295", "2.000000", kAttributes)));
  EXPECT_EQ(run_pass(kWalPass, "label: T\n", readings, "inch", 1, &state),
            crlf(reading("3", "4294967295", "1500.000000", kAttributes) +
                 reading("4", "4294967295", "0.000000", kAttributes) +
                 reading("5", "4294967295", "2.000000", kAttributes)));
}

TEST(ThicknessReadings, NumberedSetZeroKeepsIndicesDistinctAroundExcludedLines) {
  // Set 0 counts only what it writes, so an "X" line leaves no gap there;
  // set 1 still closes the gap its own "X" line leaves.
  const char* readings =
      "set_no,index,timestamp,T,status\n"
      "0,1,0,9,X\n"
      "0,2,0,1.5,ok\n"
      "0,3,0,2.5,X\n"
      "0,4,0,0,ok\n"
      "0,5,0,2,ok\n"
      "1,1,0,1,ok\n"
      "1,2,0,2,X\n"
      "1,3,0,3,ok\n";
  const char* kAttributes = " coating=\"0\"";
  ReadingState state;
  EXPECT_EQ(run_pass(kWalPass, "label: T\n", readings, "mils", 0, &state),
            crlf(reading("0", "4294967295", "1.500000", kAttributes) +
                 reading("1", "4294967295", "2.000000", kAttributes)));
  EXPECT_EQ(run_pass(kWalPass, "label: T\n", readings, "mils", 1, &state),
            crlf(reading("0", "4294967295", "1.000000", kAttributes) +
                 reading("1", "4294967295", "3.000000", kAttributes)));
}

}  // namespace
}  // namespace g2x
