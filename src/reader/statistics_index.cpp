#include "reader/statistics_index.h"

#include <algorithm>
#include <optional>

#include "reader/tables.h"
#include "text/messages.h"
#include "text/numbers.h"

namespace g2x {
namespace {

// The set field as the line-by-line lookup reads it: nothing when it is
// missing or too long for the field buffer.
// *fields is scratch, reused from line to line.
std::optional<std::string_view> set_field(std::string_view line, int set_column,
                                          std::vector<std::string_view>* fields) {
  // Without a set column every data line ends up among the unreadable ones.
  if (set_column < 0) return std::nullopt;
  const auto column = static_cast<std::size_t>(set_column);
  // Splitting stops right after the wanted column: for column 2 at most 3 fields are kept.
  split_fields(line, column + 1, fields);
  if (fields->size() <= column) return std::nullopt;
  const std::string_view field = (*fields)[column];
  if (readings_field_too_long(field)) return std::nullopt;
  return field;
}

}  // namespace

StatisticsIndex::StatisticsIndex(std::string_view statistics) : text_(statistics) {
  Tokenizer lines{statistics, '\n'};
  const std::optional<std::string_view> header = lines.next();
  if (!header) return;
  Tokenizer names{*header, ','};
  while (const std::optional<std::string_view> name = names.next()) columns_.push_back(*name);
  set_column_ = column_index("set_no");
  std::vector<std::string_view> fields;
  while (const std::optional<std::string_view> line = lines.next()) {
    const auto offset = static_cast<std::size_t>(line->data() - statistics.data());
    if (std::optional<std::string_view> set = set_field(*line, set_column_, &fields)) {
      by_set_.push_back({read_int(*set), offset});
    } else {
      unreadable_.push_back(offset);
    }
  }
  // Sets mostly come in order: a sort of sorted lines is not paid for.
  if (!std::is_sorted(by_set_.begin(), by_set_.end(), by_set)) {
    std::stable_sort(by_set_.begin(), by_set_.end(), by_set);
  }
}

int StatisticsIndex::column_index(std::string_view name) const {
  auto found = std::find(columns_.begin(), columns_.end(), name);
  return found == columns_.end() ? -1 : static_cast<int>(found - columns_.begin());
}

std::string_view StatisticsIndex::line_at(std::size_t offset) const {
  const std::size_t end = text_.find('\n', offset);
  return text_.substr(offset, end == std::string_view::npos ? end : end - offset);
}

void StatisticsIndex::report_unreadable_set(platform::Console& console,
                                            std::size_t offset) const {
  // Prints the long-field message where the field is there but too long.
  statistics_record_field(console, line_at(offset), set_column_, kFieldBufferSize);
  console.printf(messages::kStatisticsRecordError, messages::kStatisticsLookup,
                 messages::kUnreadableSetCode);
}

std::string_view StatisticsIndex::value(platform::Console& console, std::string_view column,
                                        std::int32_t set_no) const {
  const int value_column = column_index(column);
  auto [first, last] = std::equal_range(by_set_.begin(), by_set_.end(), SetLine{set_no, 0}, by_set);
  // The set's lines and the unreadable ones, merged in line order as the
  // line-by-line lookup meets them.
  auto unreadable = unreadable_.begin();
  for (auto line = first; line != last; ++line) {
    for (; unreadable != unreadable_.end() && *unreadable < line->offset; ++unreadable) {
      report_unreadable_set(console, *unreadable);
    }
    if (std::optional<std::string_view> found = statistics_record_field(
            console, line_at(line->offset), value_column, kFieldBufferSize)) {
      return *found;
    }
    console.printf(messages::kStatisticsRecordError, messages::kStatisticsLookup,
                   messages::kMissingValueCode);
  }
  for (; unreadable != unreadable_.end(); ++unreadable) {
    report_unreadable_set(console, *unreadable);
  }
  return {};
}

}  // namespace g2x
