/*
 * Checks the four functions that decide which family a probe type string belongs to. A table of
 * short strings pins the edge cases, and a list of coating codes must fall in one family and no
 * other. The last test pulls code lists out of the generators' sources with a regular expression
 * and passes them to the same functions. That part reads files under G2X_SOURCE_DIR at run time,
 * so it depends on how those lists are laid out.
 */
#include "reader/probes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace g2x {
namespace {

struct ProbeCase {
  const char* type;
  bool coating, env, wal, multi;
};

// A type matches when it is a whole code or the beginning of one, so "P2" passes as the start of
// P2XD while "WAL-CX", longer than WAL-C, does not. Case and trailing spaces count: "q" and "Q "
// belong nowhere.
TEST(ProbeFamilies, AcceptCodesAndTheirBeginnings) {
  const ProbeCase cases[] = {
      {"", 1, 1, 1, 1},          // empty type belongs to every family
      {"Q", 1, 0, 0, 0},     {"LD3", 1, 0, 0, 0},  {"P2", 1, 0, 0, 0},
      {"KZ", 1, 0, 0, 0},        // K followed by Z begins KZV
      {"KX", 0, 0, 0, 0},    {"ENV", 0, 1, 0, 0},  {"ENV ", 0, 0, 0, 0},
      {"ENVX", 0, 0, 0, 0},  {"env", 0, 0, 0, 0},  {"WAL", 0, 0, 1, 0},
      {"WAL-C", 0, 0, 1, 0}, {"WAL-M", 0, 0, 1, 0}, {"WAL-CX", 0, 0, 0, 0},
      {"381", 0, 0, 0, 1},   {"381-B", 0, 0, 0, 1}, {"381-C", 0, 0, 0, 1},
      {"q", 0, 0, 0, 0},     {"Q ", 0, 0, 0, 0},
  };
  for (const ProbeCase& c : cases) {
    EXPECT_EQ(is_4172_probe(c.type), c.coating) << "[" << c.type << "]";
    EXPECT_EQ(is_env_probe(c.type), c.env) << "[" << c.type << "]";
    EXPECT_EQ(is_wal_probe(c.type), c.wal) << "[" << c.type << "]";
    EXPECT_EQ(is_381_probe(c.type), c.multi) << "[" << c.type << "]";
  }
}

TEST(ProbeFamilies, EveryCoatingCodeIsAccepted) {
  for (const char* code :
       {"Q",   "K",   "HB",   "ZL",   "CY",  "VE",  "JKM", "B7R",  "P2XD", "M8KT",
        "X3L", "T6QB", "Y4JC", "GVH", "LQE", "DCWZ", "R5B", "KZV", "AJ9",  "VMX",
        "BQ7Y", "HL2K", "ZYC", "JX",  "CQ8", "TB",  "XE",  "GZT", "PYJ",  "LD3"}) {
    EXPECT_TRUE(is_4172_probe(code)) << code;
    // Only the empty type may be in several families; a real coating code must be in one.
    EXPECT_FALSE(is_env_probe(code) || is_wal_probe(code) || is_381_probe(code)) << code;
  }
}

// The quoted codes of the list `name` in a source file: a Python
// `NAME = [...]` or a C++ `name[] = {...}`.
std::vector<std::string> listed_codes(const std::string& file, const std::string& name) {
  std::ifstream in(std::string(G2X_SOURCE_DIR) + "/" + file, std::ios::binary);
  // A file that cannot be opened gives an empty text, which ends as an empty list below.
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  std::smatch list;
  // Group 2 is what lies between the opening bracket and the first closing one, line breaks
  // included, so a nested bracket would cut the list short. The name goes into the pattern
  // unescaped.
  if (!std::regex_search(text, list, std::regex(name + R"((\[\])? = [\[{]([^\]}]*)[\]}])"))) {
    return {};
  }
  std::vector<std::string> codes;
  const std::string items = list[2];
  // The iterator keeps pointers to this pattern and into `items`, so both must outlive the loop.
  const std::regex quoted("\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(items.begin(), items.end(), quoted);
       it != std::sregex_iterator(); ++it) {
    codes.push_back((*it)[1]);
  }
  return codes;
}

TEST(ProbeFamilies, TheDataGeneratorsUseCodesOfTheirFamilies) {
  if (!std::ifstream(std::string(G2X_SOURCE_DIR) + "/tools/gen-roots")) {
    GTEST_SKIP() << "sources not readable here";
  }
  struct List {
    const char* file;
    const char* name;
    bool (*family)(std::string_view);
  };
  const List lists[] = {
      {"tools/gen-roots", "COATING", is_4172_probe},
      {"tools/gen-roots", "WAL", is_wal_probe},
      {"tools/gen-roots", "ML", is_381_probe},
      {"tools/gen-roots", "ENV", is_env_probe},
      {"bench/generate.cpp", "kCoatingProbes", is_4172_probe},
      {"bench/generate.cpp", "kWalProbes", is_wal_probe},
      {"bench/generate.cpp", "kMultiLayerProbes", is_381_probe},
  };
  for (const List& list : lists) {
    const std::vector<std::string> codes = listed_codes(list.file, list.name);
    // Without this, a renamed or reformatted list would pass with nothing checked.
    EXPECT_FALSE(codes.empty()) << list.file << " " << list.name;
    for (const std::string& code : codes) {
      EXPECT_TRUE(list.family(code)) << list.file << " " << list.name << ": " << code;
    }
  }
  // Codes meant to belong to no family.
  for (const std::string& code : listed_codes("tools/gen-roots", "OTHER")) {
    EXPECT_FALSE(is_4172_probe(code) || is_env_probe(code) || is_wal_probe(code) ||
                 is_381_probe(code))
        << code;
  }
}

}  // namespace
}  // namespace g2x
