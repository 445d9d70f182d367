#include "reader/readings_index.h"

#include <utility>

#include "reader/numbers.h"
#include "reader/tables.h"

namespace g2x {

std::int32_t reading_index_from_field(std::string_view field) {
  // Index fields are untrusted: the subtraction wraps as 32-bit two's
  // complement instead of overflowing.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(read_int(field)) - 1u);
}

ReadingsIndex::ReadingsIndex(std::string_view readings, std::vector<ReadingsColumn> columns,
                             int set_column)
    : readings_(readings), columns_(std::move(columns)), set_column_(set_column) {
  Tokenizer lines{readings, '\n'};
  std::string_view line;
  if (!next_readings_line(&lines, &line)) return;
  for (const ReadingsColumn& column : columns_) {
    positions_.push_back(get_readings_field_index(line, column.name));
  }
  keep_ = fields_to_keep(positions_);
  last_giver_.assign(columns_.size(), -1);
  while (next_readings_line(&lines, &line)) {
    add_line(static_cast<std::size_t>(line.data() - readings.data()), line);
  }
  std::vector<std::int32_t>().swap(last_giver_);
}

std::optional<std::string_view> ReadingsIndex::field_at(
    std::size_t c, std::span<const std::string_view> fields) const {
  const int position = positions_[c];
  if (position < 0 || static_cast<std::size_t>(position) >= fields.size()) return std::nullopt;
  return fields[static_cast<std::size_t>(position)];
}

bool ReadingsIndex::gives(std::size_t c, std::span<const std::string_view> fields,
                          std::optional<std::int32_t> set) const {
  std::optional<std::string_view> field = field_at(c, fields);
  return field && gives_field(c, *field, set);
}

bool ReadingsIndex::gives_field(std::size_t c, std::string_view field,
                                std::optional<std::int32_t> set) const {
  if (readings_field_too_long(field)) return false;
  return columns_[c].carry != Carry::kEarlierPositiveSets || (set && *set > 0);
}

void ReadingsIndex::add_line(std::size_t offset, std::string_view text) {
  const auto line_no = static_cast<std::int32_t>(lines_.size());
  split_fields(text, keep_, &own_scratch_);
  if (set_column_ >= 0) {
    const auto set_column = static_cast<std::size_t>(set_column_);
    if (gives(set_column, own_scratch_, current_set_)) {
      current_set_ = read_int(*field_at(set_column, own_scratch_));
    }
  }
  Line line{offset, text.size(), current_set_.value_or(0),
            kNothingCarried};
  bool problem = false;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    std::optional<std::string_view> field = field_at(c, own_scratch_);
    const bool too_long = field && readings_field_too_long(*field);
    problem = problem || too_long || (!field && columns_[c].what != nullptr);
    if (field && gives_field(c, *field, current_set_)) {
      last_giver_[c] = line_no;
    } else if (positions_[c] >= 0 && columns_[c].carry != Carry::kOwnLineOnly) {
      if (line.carried_at == kNothingCarried) {
        line.carried_at = static_cast<std::uint32_t>(carried_.size());
      }
      carried_.push_back(last_giver_[c]);
    }
  }
  if (problem) problem_lines_.push_back(static_cast<std::uint32_t>(line_no));
  if (!current_set_) {
    first_set_line_ = static_cast<std::uint32_t>(line_no) + 1;
  } else if (set_column_ >= 0) {
    by_set_[*current_set_].push_back(static_cast<std::uint32_t>(line_no));
  }
  lines_.push_back(line);
}

std::string_view ReadingsIndex::text_of(std::uint32_t line) const {
  return readings_.substr(lines_[line].offset, lines_[line].size);
}

void ReadingsIndex::split(std::uint32_t line, std::vector<std::string_view>* fields) const {
  split_fields(text_of(line), keep_, fields);
}

std::optional<std::int32_t> ReadingsIndex::set_of(std::uint32_t line) const {
  if (line < first_set_line_) return std::nullopt;
  return lines_[line].set;
}

void ReadingsIndex::report(platform::Console& console, std::string_view converter) const {
  std::vector<std::string_view> fields;
  for (std::uint32_t line : problem_lines_) {
    split(line, &fields);
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      // The lookup itself reports a field too long for its buffer.
      if (!readings_field(console, fields, positions_[c]) && columns_[c].what != nullptr) {
        console.printf("%.*s %d: parse_readings_record() error (%s)\n",
                       static_cast<int>(converter.size()), converter.data(), columns_[c].code,
                       columns_[c].what);
      }
    }
  }
}

void ReadingsIndex::resolve(std::uint32_t line, std::vector<LineField>* fields) const {
  std::vector<std::string_view>& own = own_scratch_;
  split(line, &own);
  fields->assign(columns_.size(), LineField{});
  const std::optional<std::int32_t> set = set_of(line);
  std::uint32_t carried_at = lines_[line].carried_at;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    LineField& field = (*fields)[c];
    std::optional<std::string_view> text = field_at(c, own);
    if (text && gives_field(c, *text, set)) {
      field = {static_cast<std::int32_t>(line), *text};
    } else if (positions_[c] >= 0 && columns_[c].carry != Carry::kOwnLineOnly) {
      field.source = carried_[carried_at++];
      if (field.source < 0) continue;
      split(static_cast<std::uint32_t>(field.source), &source_scratch_);
      field.text = *field_at(c, source_scratch_);
    }
  }
}

void ReadingsIndex::own_fields(std::uint32_t line,
                               std::vector<std::optional<std::string_view>>* fields) const {
  std::vector<std::string_view>& own = own_scratch_;
  split(line, &own);
  fields->assign(columns_.size(), std::nullopt);
  const std::optional<std::int32_t> set = set_of(line);
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (gives(c, own, set)) (*fields)[c] = field_at(c, own);
  }
}

}  // namespace g2x
