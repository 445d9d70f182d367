// A statistics table indexed once by set number, so that the value of one
// set is found without reading the whole table again for every set.
#ifndef GAUGE2XML_READER_STATISTICS_INDEX_H_
#define GAUGE2XML_READER_STATISTICS_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace g2x {

/// The data lines of a statistics text by set number. Keeps a view of the
/// text, which must outlive the index. Building prints nothing; a lookup
/// prints what the line-by-line lookup prints. Read-only once built, so
/// several threads may look up at once.
class StatisticsIndex {
 public:
  explicit StatisticsIndex(std::string_view statistics);
  StatisticsIndex(const StatisticsIndex&) = delete;
  StatisticsIndex& operator=(const StatisticsIndex&) = delete;

  /// As a line-by-line lookup over the text (the tests' reference
  /// parse_statistics_data): the value of `column` on the first line of
  /// the set that has it, with the
  /// messages of every line before that one whose set cannot be read and
  /// of every line of the set before it that lacks the value. A view of
  /// the text; empty where no line has it.
  std::string_view value(platform::Console& console, std::string_view column,
                         std::int32_t set_no) const;

 private:
  // A data line whose set field could be read.
  struct SetLine {
    std::int32_t set;
    std::size_t offset;  // where the line begins in the text
  };
  static bool by_set(const SetLine& a, const SetLine& b) { return a.set < b.set; }

  // As get_statistics_field_index on the column line.
  int column_index(std::string_view name) const;
  std::string_view line_at(std::size_t offset) const;
  void report_unreadable_set(platform::Console& console, std::size_t offset) const;

  std::string_view text_;
  std::vector<std::string_view> columns_;  // the column line's names
  int set_column_ = -1;
  std::vector<SetLine> by_set_;          // by set, then in line order
  std::vector<std::size_t> unreadable_;  // lines whose set cannot be read, in order
};

}  // namespace g2x

#endif  // GAUGE2XML_READER_STATISTICS_INDEX_H_
