/*
 * Tells gauge families apart by comparing a probe type with fixed code tables; the public checks
 * differ only in the table they hand to one shared prefix test.
 */
#include "reader/probes.h"

#include <array>

namespace g2x {
namespace {

template <std::size_t N>
bool matches_any(std::string_view probe_type,
                const std::array<std::string_view, N>& codes) {
  for (std::string_view code : codes) {
    // The code must begin with the type, not the reverse: "WAL" matches "WAL-C", but "WAL-C2"
    // matches nothing.
    if (code.starts_with(probe_type)) return true;
  }
  return false;
}

// No code here shares a first character with another family's, so only the empty type matches
// several families.
constexpr std::array<std::string_view, 30> k4172Codes = {
    "Q",    "K",    "HB",  "ZL",  "CY",   "VE",   "JKM", "B7R", "P2XD", "M8KT",
    "X3L",  "T6QB", "Y4JC", "GVH", "LQE", "DCWZ", "R5B", "KZV", "AJ9",  "VMX",
    "BQ7Y", "HL2K", "ZYC", "JX",  "CQ8",  "TB",   "XE",  "GZT", "PYJ",  "LD3"};
constexpr std::array<std::string_view, 1> kEnvCodes = {"ENV"};
constexpr std::array<std::string_view, 2> kWalCodes = {"WAL-C", "WAL-M"};
constexpr std::array<std::string_view, 2> k381Codes = {"381-B", "381-C"};

}  // namespace

bool is_4172_probe(std::string_view probe_type) {
  return matches_any(probe_type, k4172Codes);
}
bool is_env_probe(std::string_view probe_type) {
  return matches_any(probe_type, kEnvCodes);
}
bool is_wal_probe(std::string_view probe_type) {
  return matches_any(probe_type, kWalCodes);
}
bool is_381_probe(std::string_view probe_type) {
  return matches_any(probe_type, k381Codes);
}

}  // namespace g2x
