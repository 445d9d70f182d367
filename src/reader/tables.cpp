#include "reader/tables.h"

#include <algorithm>

#include "platform/platform.h"
#include "reader/numbers.h"

namespace g2x {
namespace {

constexpr std::size_t kFieldBufferSize = 1024;
constexpr std::size_t kSetNumberSize = 10;

// Finds field `index` of `line`; false when the line has no such field.
bool find_field(std::string_view line, int index, std::string_view* field) {
  if (index < 0) return false;
  Tokenizer fields{line, ','};
  std::string_view token;
  for (int i = 0; fields.next(&token); ++i) {
    if (i == index) {
      *field = token;
      return true;
    }
  }
  return false;
}

// Delivers a found field unless it is too long for `dest_size`, which is
// reported.
int deliver_field(std::string_view found, std::size_t dest_size, const char* name,
                  int code, std::string_view* field) {
  if (found.size() >= dest_size) {
    platform::console_printf("%s %d: strlen(field) >= len\n", name, code);
    return -1;
  }
  *field = found;
  return static_cast<int>(found.size());
}

// Field lookup shared by the record parsers; works on views so the per-line
// callers need no copies.
int extract_field(std::string_view line, int index, std::size_t dest_size,
                  const char* name, int code, std::string_view* field) {
  std::string_view found;
  if (!find_field(line, index, &found)) return -1;
  return deliver_field(found, dest_size, name, code, field);
}

int statistics_field(std::string_view line, int index, std::size_t dest_size,
                     std::string_view* field) {
  return extract_field(line, index, dest_size, "parse_statistics_record", 216,
                       field);
}

}  // namespace

bool Tokenizer::next(std::string_view* token) {
  std::size_t start = rest.find_first_not_of(separator);
  if (start == std::string_view::npos) {
    rest = std::string_view();
    return false;
  }
  std::size_t end = rest.find(separator, start);
  if (end == std::string_view::npos) {
    *token = rest.substr(start);
    rest = std::string_view();
  } else {
    *token = rest.substr(start, end - start);
    rest.remove_prefix(end + 1);
  }
  return true;
}

bool next_readings_line(Tokenizer* lines, std::string_view* line) {
  while (lines->next(line)) {
    if (*line != "\r") return true;
  }
  return false;
}

int get_statistics_field_index(std::string_view header_line,
                               std::string_view name) {
  Tokenizer fields{header_line, ','};
  std::string_view token;
  for (int i = 0; fields.next(&token); ++i) {
    if (token == name) return i;
  }
  return -1;
}

int get_readings_field_index(std::string_view header_line,
                             std::string_view name) {
  // Prefix match: the last column name of a readings header may carry a
  // carriage return.
  Tokenizer fields{header_line, ','};
  std::string_view token;
  for (int i = 0; fields.next(&token); ++i) {
    if (token.starts_with(name)) return i;
  }
  return -1;
}

int parse_statistics_record(std::string_view line, int index,
                            std::string* dest, std::size_t dest_size) {
  std::string_view field;
  int length = statistics_field(line, index, dest_size, &field);
  if (length >= 0) dest->assign(field);
  return length;
}

int parse_readings_record(std::string_view line, int index,
                          std::string* dest) {
  std::string_view field;
  int length = extract_field(line, index, kFieldBufferSize,
                             "parse_readings_record", 653, &field);
  if (length >= 0) dest->assign(field);
  return length;
}

void split_fields(std::string_view line, std::size_t limit,
                  std::vector<std::string_view>* fields) {
  fields->clear();
  const char* p = line.data();
  const char* const end = p + line.size();
  while (fields->size() < limit) {
    while (p != end && *p == ',') ++p;
    if (p == end) return;
    const char* start = p;
    while (p != end && *p != ',') ++p;
    fields->emplace_back(start, static_cast<std::size_t>(p - start));
  }
}

std::size_t fields_to_keep(std::span<const int> columns) {
  std::size_t keep = 0;
  for (int column : columns) {
    if (column >= 0) keep = std::max(keep, static_cast<std::size_t>(column) + 1);
  }
  return keep;
}

int readings_field(const std::vector<std::string_view>& fields, int index,
                   std::string_view* field) {
  if (index < 0 || static_cast<std::size_t>(index) >= fields.size()) return -1;
  return deliver_field(fields[static_cast<std::size_t>(index)], kFieldBufferSize,
                       "parse_readings_record", 653, field);
}

int parse_statistics_data(const char* statistics, std::string* buffer,
                          const char* field, std::int32_t set_no) {
  constexpr const char* kName = "parse_statistics_data";
  if (statistics == nullptr) {
    platform::console_printf("%s %d: data==NULL\n", kName, 279);
  }
  if (field == nullptr) platform::console_printf("%s: field==NULL\n", kName);
  if (buffer == nullptr) {
    platform::console_printf("%s: buffer == NULL || len < 0", kName);
  }
  if (statistics == nullptr || field == nullptr || buffer == nullptr) {
    return -1;
  }

  buffer->clear();
  int status = 0;
  Tokenizer lines{statistics, '\n'};
  std::string_view line;
  if (!lines.next(&line)) return status;
  int value_column = get_statistics_field_index(line, field);
  int set_column = get_statistics_field_index(line, "set_no");

  while (lines.next(&line)) {
    std::string_view set_text;
    if (statistics_field(line, set_column, kFieldBufferSize, &set_text) < 0) {
      platform::console_printf("%s %d: parse_statistics_record() error \n",
                               kName, 321);
      status = -1;
      continue;
    }
    if (read_int(set_text) != set_no) {
      status = 0;
      continue;
    }
    std::string_view value;
    int length = statistics_field(line, value_column, kFieldBufferSize, &value);
    if (length >= 0) {
      buffer->assign(value);
      return length;
    }
    platform::console_printf("%s %d: parse_statistics_record() error \n",
                             kName, 336);
    status = -1;
  }
  return status;
}

int flat_batch(const char* statistics) {
  if (statistics == nullptr) {
    platform::console_printf("%s: statisticsBuffer==NULL\n", "flat_batch");
    return -1;
  }
  Tokenizer lines{statistics, '\n'};
  std::string_view line;
  int count = 0;
  if (lines.next(&line)) {
    while (count < 2 && lines.next(&line)) ++count;
  }
  return count == 1 ? 1 : 0;
}

int get_sets_list(const char* statistics, int* count,
                  std::int32_t* set_list) {
  constexpr const char* kName = "get_sets_list";
  if (statistics == nullptr) {
    platform::console_printf("%s:statisticsBuffer==NULL\n", kName);
  }
  if (count == nullptr) platform::console_printf("%s:count==NULL\n", kName);
  if (statistics == nullptr || count == nullptr) return -1;

  const int capacity = *count;
  *count = 0;

  Tokenizer lines{statistics, '\n'};
  std::string_view header;
  lines.next(&header);  // stays empty for a text without lines
  int set_column = get_statistics_field_index(header, "set_no");
  if (set_column == -1) {
    platform::console_printf("%s %d: set_no_field == -1\n", kName, 448);
  }
  int value_column = get_statistics_field_index(header, "value_no");
  if (value_column == -1) {
    platform::console_printf(
        "%s %d: value_no_field == -1 (this is expected on 1.00.xx "
        "Varnometer\n",
        kName, 455);
  }

  // Both texts keep their last good content when a line's field is unusable.
  std::string_view set_text;
  std::string_view value_text;
  std::string_view line;
  while (lines.next(&line)) {
    if (statistics_field(line, set_column, kSetNumberSize, &set_text) < 0) {
      platform::console_printf(
          "%s %d: parse_statistics_record() error (set_no)\n", kName, 466);
    }
    bool counted = true;
    if (value_column != -1) {
      if (statistics_field(line, value_column, kSetNumberSize, &value_text) <
          0) {
        platform::console_printf(
            "%s %d: parse_statistics_header() error (value_no)\n", kName, 474);
      }
      counted = read_int(value_text) == 0;
    }
    if (counted) {
      if (set_list != nullptr && *count >= capacity) {
        platform::console_printf(
            "%s %d: *count > in_count. input buffer too small\n", kName, 489);
        break;
      }
      if (set_list != nullptr) set_list[*count] = read_int(set_text);
      ++*count;
    }
    platform::console_write("\n");
  }
  return 0;
}

}  // namespace g2x
