#include "reader/probes.h"

#include <gtest/gtest.h>

namespace g2x {
namespace {

struct ProbeCase {
  const char* type;
  bool coating, env, wal, multi;
};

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
    EXPECT_FALSE(is_env_probe(code) || is_wal_probe(code) || is_381_probe(code)) << code;
  }
}

}  // namespace
}  // namespace g2x
