// Which gauge family a probe type belongs to.
#ifndef GAUGE2XML_READER_PROBES_H_
#define GAUGE2XML_READER_PROBES_H_

#include <string_view>

namespace g2x {

// Each tells whether the probe type equals one of the family's codes or is
// a beginning of one (so the empty type belongs to every family).
bool is_4172_probe(std::string_view probe_type);
bool is_env_probe(std::string_view probe_type);
bool is_wal_probe(std::string_view probe_type);
bool is_381_probe(std::string_view probe_type);

}  // namespace g2x

#endif  // GAUGE2XML_READER_PROBES_H_
