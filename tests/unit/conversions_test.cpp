/*
 * Checks the number and time conversions by the text they end up as, so that a change in rounding
 * shows. Float results are printed to six decimals, enough to reveal many differences in the last
 * bit. Each test walks a table and names the failing case in its message. Timestamps alone carry
 * state: one memo lives through their whole table, so later cases run on what earlier ones left in
 * it.
 */
#include "reader/conversions.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/references.h"
#include "text/numbers.h"

namespace g2x {
namespace {

// Units match exactly: "Microns", "MM" and "mm " are not recognised, and the value passes through
// unchanged. Whether "inch" counts depends on with_inch: 2 inch becomes 2000 with it and stays 2
// without.
TEST(ThicknessToMilsTest, KeepsThe32BitSteps) {
  struct Case {
    float value;
    std::string_view units;
    bool with_inch;
    std::string_view printed;
  };
  const std::vector<Case> cases = {
      {100.0f, "microns", false, "3.937008"},
      {25.4f, "microns", false, "1.000000"},
      {254.0f, "microns", false, "10.000000"},
      {0.5f, "mm", false, "19.685040"},  // double arithmetic: 19.685039
      {1.5f, "mm", false, "59.055119"},  // double arithmetic: 59.055118
      {1.0f, "mm", false, "39.370079"},
      {2.0f, "inch", true, "2000.000000"},
      {2.0f, "inch", false, "2.000000"},
      {12.5f, "mils", true, "12.500000"},
      {100.0f, "Microns", false, "100.000000"},
      {1.0f, "MM", true, "1.000000"},
      {1.0f, "mm ", true, "1.000000"},
      {7.0f, "", true, "7.000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_fixed(thickness_to_mils(c.value, c.units, c.with_inch)),
              c.printed)
        << c.value << " " << c.units;
  }
}

// A difference is scaled without taking off 32: 9 gives 9 * 5 / 9 = 5, while a reading of 50 gives
// (50 - 32) * 5 / 9 = 10.
TEST(FahrenheitToCelsiusTest, NarrowsOnceAfterTheDivision) {
  struct Case {
    float value;
    bool difference;
    std::string_view printed;
  };
  const std::vector<Case> cases = {
      {50.0f, false, "10.000000"},
      {32.0f, false, "0.000000"},
      {212.0f, false, "100.000000"},
      {0.0f, false, "-17.777779"},  // double arithmetic: -17.777778
      {71.3f, false, "21.833336"},
      {98.2f, false, "36.777775"},
      {68.5f, false, "20.277779"},
      {9.0f, true, "5.000000"},
      {10.0f, true, "5.555555"},  // double arithmetic: 5.555556
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_fixed(fahrenheit_to_celsius(c.value, c.difference)),
              c.printed)
        << c.value << (c.difference ? " difference" : "");
  }
}

// Text without a number counts as 0, blanks around a number are skipped, and inch is left
// unconverted.
TEST(UnitConversionTest, RewritesTheValueInMils) {
  struct Case {
    std::string_view value;
    std::string_view units;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"3", "mils", "3.000000"},
      {"12", "mils", "12.000000"},
      {"", "mils", "0.000000"},
      {"abc", "microns", "0.000000"},
      {"-", "mils", "0.000000"},  // a bare sign is no number, not -0
      {" 100\r", "microns", "3.937008"},
      {"0.5", "mm", "19.685040"},
      {"2", "inch", "2.000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unit_conversion(c.value, c.units), c.expected) << c.value << " " << c.units;
  }
}

TEST(ConvertTimestampTest, WritesSecondsSince1970) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // 2012-10-16 begins at 1350345600, and 14:05:33 adds 50733 to give 1350396333. The result
  // 4294967295 is -1 in 32 unsigned bits; it also stands for a time past 2147483647 and for text
  // that is no date. A month left out means January, yet a written month 0 is December of the year
  // before.
  const std::vector<Case> cases = {
      {"2012-10-16 14:05:33", "1350396333"},
      {"2012-10-16 14:05:33\r", "1350396333"},
      {"1970-01-01 00:00:00", "0"},
      {"2038-01-19 03:14:07", "2147483647"},
      {"2038-01-19 03:14:08", "4294967295"},
      {"1969-12-31 23:59:59", "4294967295"},
      {"2012-10-16", "1350345600"},
      {"2012", "1325289600"},  // day 0 of January is 2011-12-31
      {"2012-10-16 14:05", "1350396300"},
      {"2012-10-16 14:05:", "1350396300"},
      {"2012-10-16 14:05::33", "1350396300"},
      {"2012-10-16 14:05: 7", "1350396307"},
      {"2012-10-16 14:05:33.9", "1350396333"},
      {" 2012-10-16 14:05:33", "1350396333"},
      {"2012-10-16T14:05:33", "1350345600"},
      {"--2012--10-16  14::05:33", "1350396333"},
      // fields out of their ranges carry over
      {"2012-13-01 00:00:00", "1356998400"},
      {"2012-00-01 00:00:00", "1322697600"},
      {"2012-03-00 00:00:00", "1330473600"},
      {"2012-10-16 23:59:60", "1350432000"},
      {"2012-10-16 -1:00:00", "1350342000"},
      // unrepresentable
      {"abc", "4294967295"},
      {"-", "4294967295"},
      {"2147483647-2147483647-2147483647 2147483647:2147483647:2147483647",
       "4294967295"},
      {"-2147483648-1-1", "4294967295"},
      // blank texts stay as they are
      {"", ""},
      {"   ", "   "},
      {" \t\r\n", " \t\r\n"},
  };
  // One converter's memo serves every case, as readings follow each other.
  Timestamps timestamps;
  for (const Case& c : cases) {
    EXPECT_EQ(convert_timestamp(timestamps, c.text), c.expected) << "text: " << c.text;
    // The leading x shows that append_timestamp adds behind what the string already holds. The
    // memo has just met the same text in convert_timestamp, and both calls must agree.
    std::string appended = "x";
    timestamps.append_timestamp(&appended, c.text);
    std::string expected(1, 'x');
    expected += c.expected;
    EXPECT_EQ(appended, expected) << "text: " << c.text;
  }
}

}  // namespace
}  // namespace g2x
