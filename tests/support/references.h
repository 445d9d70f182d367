// Plain references that the unit tests and fuzz harnesses hold the
// program's faster paths to: each does by the most direct route what the
// program does otherwise (by index, in pieces, in place). The program
// itself never calls them.
#ifndef GAUGE2XML_TESTS_SUPPORT_REFERENCES_H_
#define GAUGE2XML_TESTS_SUPPORT_REFERENCES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "reader/conversions.h"

namespace g2x {

/// The value of column `column` on the first statistics line of set
/// `set_no`, line by line; empty when none was found. Set fields that cannot
/// be read are reported, as StatisticsIndex::value reports them.
std::string parse_statistics_data(platform::Console& console, std::string_view statistics,
                                  std::string_view column, std::int32_t set_no);

/// Field `index` of a readings line, found by tokenising the whole line;
/// nothing when there is none or (with its message) when it is 1024
/// characters or longer.
std::optional<std::string> parse_readings_record(platform::Console& console,
                                                 std::string_view line, int index);

/// The PA2 pass on a whole document in memory: moves the text from
/// "<PA2_data>" to "</PA2_data>" directly behind "</total_readings>" and the
/// white space that follows it. The text ends at its first NUL byte, as a C
/// text does, and keeps its size. Returns false, leaving the text alone,
/// when a marker is missing or the block is already there.
bool move_pa2_block(std::string* text);

/// The printf "%f" form of `value`.
std::string format_fixed(double value);

/// What `timestamps` makes of `text`.
std::string convert_timestamp(Timestamps& timestamps, std::string_view text);

}  // namespace g2x

#endif  // GAUGE2XML_TESTS_SUPPORT_REFERENCES_H_
