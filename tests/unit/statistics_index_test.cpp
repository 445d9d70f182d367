#include "reader/statistics_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/tables.h"
#include "support/references.h"

namespace g2x {
namespace {

// The index must answer every lookup exactly as a scan of the whole table
// does, messages and their order included.
TEST(StatisticsIndex, AnswersAsTheLineByLineLookup) {
  const std::string long_field(1024, '7');
  struct Case {
    std::string statistics;
    std::vector<std::int32_t> sets;
  };
  const std::vector<Case> cases = {
      // Duplicate set numbers: the first line with the value wins.
      {"set_no,count,min\n1,5,0.5\n1,6\n1,7,0.7\n2,8,0.8\n", {1, 2, 3}},
      // Set numbers that differ only by leading zeros or a sign.
      {"set_no,count\n007,1\n+7,2\n-0,3\n0,4\n-7,5\n", {7, 0, -7}},
      // Lines whose set cannot be read, before, between and after a set's lines.
      {"set_no,count\n,,\n2\n,\n2,9\n,,\n", {2, 3}},
      {"set_no,count\n" + long_field + ",1\n1,2\n" + long_field + ",3\n", {1, 7}},
      // A value too long for the field buffer, then a usable one.
      {"set_no,count\n1," + long_field + "\n1,4\n", {1}},
      // No set_no column: every line is reported for every lookup.
      {"count,min\n5,1\n6,2\n", {0, 1}},
      // The value column missing from the header line.
      {"set_no,min\n1,1\n1,2\n", {1}},
      {"", {0}},
      {"\n\nset_no,count\n\n", {0}},
  };
  for (const Case& c : cases) {
    const StatisticsIndex index(c.statistics);
    for (std::int32_t set : c.sets) {
      for (const char* column : {"count", "min", "set_no", "nothing"}) {
        platform::RecordingConsole scan;
        platform::RecordingConsole indexed;
        const std::string expected = parse_statistics_data(scan, c.statistics, column, set);
        EXPECT_EQ(index.value(indexed, column, set), expected)
            << c.statistics << " set " << set << " " << column;
        EXPECT_EQ(indexed.text(), scan.text())
            << c.statistics << " set " << set << " " << column;
      }
    }
  }
}

}  // namespace
}  // namespace g2x
