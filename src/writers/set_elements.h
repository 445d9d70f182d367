// Pieces of a batch element every family writes the same way.
#ifndef GAUGE2XML_WRITERS_SET_ELEMENTS_H_
#define GAUGE2XML_WRITERS_SET_ELEMENTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "writers/family.h"
#include "writers/markup.h"

namespace g2x {

/// The set numbers of a statistics text. The set lines are counted first and
/// then listed, and each of the two passes prints its messages.
std::vector<std::int32_t> list_batch_sets(platform::Console& console,
                                          std::string_view statistics);

/// Whether a statistics text lists any set: a batch without one writes
/// nothing. Prints nothing.
bool lists_a_set(std::string_view statistics);

/// The batch name of a folder: its name cut before the first underscore.
std::string make_batch_name(std::string_view folder_name);

/// Writes "<tag>value</tag>" with the header value of `key`.
void write_header_value(const SetJob& job, std::string_view tag, std::string_view key);

/// Writes "<tag>value</tag>" with the statistics value of `column` for the
/// job's set; an absent value gives an empty element.
void write_statistics_value(const SetJob& job, std::string_view tag,
                            std::string_view column);

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_SET_ELEMENTS_H_
