// Pieces every family's batch writer shares.
#ifndef GAUGE2XML_WRITERS_BATCH_COMMON_H_
#define GAUGE2XML_WRITERS_BATCH_COMMON_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace g2x {

/// Lists the set numbers of a statistics text: counts them, then fills the
/// list. Prints "<converter>: get_sets_list() error" on a failure. Returns 0,
/// or -1 (the list is then empty).
int list_batch_sets(const char* converter, const char* statistics,
                    std::vector<std::int32_t>* sets);

/// The batch name of a folder: its name cut before the first underscore.
std::string make_batch_name(std::string_view folder_name);

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_BATCH_COMMON_H_
