// Which gauge family a probe type belongs to.
#ifndef GAUGE2XML_READER_PROBES_H_
#define GAUGE2XML_READER_PROBES_H_

#include <string_view>

namespace g2x {

// Each returns 1 when the probe type equals one of the family's codes or is
// a beginning of one (so the empty type belongs to every family), else 0.
int is_4172_probe(std::string_view probe_type);
int is_env_probe(std::string_view probe_type);
int is_wal_probe(std::string_view probe_type);
int is_381_probe(std::string_view probe_type);

}  // namespace g2x

#endif  // GAUGE2XML_READER_PROBES_H_
