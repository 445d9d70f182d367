#include "reader/readings_index.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <iterator>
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
  lacking_.assign(columns_.size(), false);
  lacking_runs_.resize(columns_.size());
  while (next_readings_line(&lines, &line)) {
    add_line(static_cast<std::size_t>(line.data() - readings.data()), line);
  }
  std::vector<bool>().swap(lacking_);
  run_order_.resize(set_runs_.size());
  for (std::uint32_t run = 0; run < run_order_.size(); ++run) run_order_[run] = run;
  std::stable_sort(run_order_.begin(), run_order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return set_runs_[a].set < set_runs_[b].set;
  });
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

bool ReadingsIndex::carries(std::size_t c) const {
  return positions_[c] >= 0 && columns_[c].carry != Carry::kOwnLineOnly;
}

void ReadingsIndex::add_line_start(std::size_t offset) {
  if (blocks_.empty() || line_count_ - blocks_.back().first_line == (1u << 16) ||
      offset - blocks_.back().base > 0xffffffffu) {
    blocks_.push_back({line_count_, offset});
  }
  starts_.push_back(static_cast<std::uint32_t>(offset - blocks_.back().base));
}

void ReadingsIndex::add_to_set(std::uint32_t line, std::int32_t set) {
  if (set_runs_.empty() || set_runs_.back().set != set) set_runs_.push_back({line, set});
}

void ReadingsIndex::add_line(std::size_t offset, std::string_view text) {
  const std::uint32_t line_no = line_count_;
  split_fields(text, keep_, &own_scratch_);
  if (set_column_ >= 0) {
    const auto set_column = static_cast<std::size_t>(set_column_);
    if (gives(set_column, own_scratch_, current_set_)) {
      current_set_ = read_int(*field_at(set_column, own_scratch_));
    }
  }
  bool problem = false;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    std::optional<std::string_view> field = field_at(c, own_scratch_);
    const bool too_long = field && readings_field_too_long(*field);
    problem = problem || too_long || (!field && columns_[c].what != nullptr);
    const bool lacks = !(field && gives_field(c, *field, current_set_));
    if (lacks && carries(c) && !lacking_[c]) lacking_runs_[c].push_back(line_no);
    lacking_[c] = lacks;
  }
  if (line_no / 64 == problem_bits_.size()) problem_bits_.push_back(0);
  if (problem) {
    const std::uint32_t word = line_no / 64;
    if (problem_words_.empty() || problem_words_.back() != word) problem_words_.push_back(word);
    problem_bits_[word] |= std::uint64_t{1} << (line_no % 64);
  }
  if (!current_set_) {
    first_set_line_ = line_no + 1;
  } else if (set_column_ >= 0) {
    add_to_set(line_no, *current_set_);
  }
  add_line_start(offset);
  ++line_count_;
}

std::string_view ReadingsIndex::text_of(std::uint32_t line) const {
  auto block = std::upper_bound(blocks_.begin(), blocks_.end(), line,
                                [](std::uint32_t l, const Block& b) { return l < b.first_line; });
  const std::size_t start = static_cast<std::size_t>(std::prev(block)->base + starts_[line]);
  const std::size_t end = readings_.find('\n', start);
  return readings_.substr(start, end == std::string_view::npos ? end : end - start);
}

void ReadingsIndex::split(std::uint32_t line, std::vector<std::string_view>* fields) const {
  split_fields(text_of(line), keep_, fields);
}

std::optional<std::int32_t> ReadingsIndex::set_of(std::uint32_t line) const {
  if (line < first_set_line_) return std::nullopt;
  auto run = std::upper_bound(set_runs_.begin(), set_runs_.end(), line,
                              [](std::uint32_t l, const SetRun& r) { return l < r.first_line; });
  return std::prev(run)->set;
}

std::pair<ReadingsIndex::RunOrder, ReadingsIndex::RunOrder> ReadingsIndex::runs_of_set(
    std::int32_t set) const {
  struct BySet {
    const std::vector<SetRun>& runs;
    bool operator()(std::uint32_t run, std::int32_t s) const { return runs[run].set < s; }
    bool operator()(std::int32_t s, std::uint32_t run) const { return s < runs[run].set; }
  };
  return std::equal_range(run_order_.begin(), run_order_.end(), set, BySet{set_runs_});
}

std::uint32_t ReadingsIndex::run_end(std::uint32_t run) const {
  return run + 1 < set_runs_.size() ? set_runs_[run + 1].first_line : line_count_;
}

std::int32_t ReadingsIndex::carried_source(std::size_t c, std::uint32_t line) const {
  // The line lacks the column, so the last run start up to it begins its
  // run; the line before that run gave the value.
  const std::vector<std::uint32_t>& runs = lacking_runs_[c];
  auto run = std::upper_bound(runs.begin(), runs.end(), line);
  assert(run != runs.begin());
  return static_cast<std::int32_t>(*std::prev(run)) - 1;
}

void ReadingsIndex::report(platform::Console& console, std::string_view converter) const {
  std::vector<std::string_view> fields;
  // Each set's pass reports: only the words that hold a problem are read.
  for (std::uint32_t word : problem_words_) {
    for (std::uint64_t bits = problem_bits_[word]; bits != 0; bits &= bits - 1) {
      const auto bit = static_cast<std::uint32_t>(std::countr_zero(bits));
      report_line(console, converter, word * 64 + bit, &fields);
    }
  }
}

void ReadingsIndex::report_line(platform::Console& console, std::string_view converter,
                                std::uint32_t line, std::vector<std::string_view>* fields) const {
  split(line, fields);
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    // The lookup itself reports a field too long for its buffer.
    if (!readings_field(console, *fields, positions_[c]) && columns_[c].what != nullptr) {
      console.printf("%.*s %d: parse_readings_record() error (%s)\n",
                     static_cast<int>(converter.size()), converter.data(), columns_[c].code,
                     columns_[c].what);
    }
  }
}

void ReadingsIndex::resolve(std::uint32_t line, std::vector<LineField>* fields) const {
  std::vector<std::string_view>& own = own_scratch_;
  split(line, &own);
  fields->assign(columns_.size(), LineField{});
  const std::optional<std::int32_t> set = set_of(line);
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    LineField& field = (*fields)[c];
    std::optional<std::string_view> text = field_at(c, own);
    if (text && gives_field(c, *text, set)) {
      field = {static_cast<std::int32_t>(line), *text};
    } else if (carries(c)) {
      field.source = carried_source(c, line);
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
