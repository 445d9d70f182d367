#include "reader/header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace g2x {
namespace {

struct LookupCase {
  const char* header;
  const char* key;
  const char* value;
};

TEST(ParseHeaderData, FindsValuesAsATextSearch) {
  const LookupCase cases[] = {
      {"probeType: ENV\nunits: mils\n", "units", "mils"},
      {"units: mils\n", "gageSN", ""},                       // absent key
      {"units mils", "units", ""},                            // no colon behind
      {"probeSN\nunits: mm\n", "probeSN", "mm"},              // colon of a later line
      {"a:\nb: 1\n", "a", ""},                                // colon then line feed
      {"a:  \t \nb: 1\n", "a", ""},                           // blanks then line feed
      {"a:", "a", ""},                                        // colon at the end
      {"a: \t x y  \n", "a", "x y  "},                        // trailing blanks stay
      {"a: x\r\n", "a", "x\r"},                               // CR before LF stays
      {"xunits: 1\nunits: 2\n", "units", "1"},                // inside a longer key
      {"cal: the units\nunits: 2\n", "units", "2"},           // inside a value: colon after
      {"Units: 1\n", "units", ""},                            // case-sensitive
      {"a: x:y,z\n", "a", "x:y,z"},                           // colons and commas kept
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(parse_header_data(c.header, c.key), c.value) << c.header << " / " << c.key;
  }
}

TEST(ParseHeaderData, CutsValuesAt1023Characters) {
  for (std::size_t length : {1023u, 1024u, 5000u}) {
    std::string header = "k: " + std::string(length, 'v') + "\n";
    EXPECT_EQ(parse_header_data(header, "k"),
              std::string(std::min<std::size_t>(length, 1023), 'v'));
  }
}

}  // namespace
}  // namespace g2x
