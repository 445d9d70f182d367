// Table operations on arbitrary statistics/readings texts, column names and
// lines. Input: three control bytes (field index, destination size, set
// number, the first and last as signed bytes), then
// table-text NUL column-name NUL line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "reader/tables.h"

namespace {

using g2x_fuzz::check;

// Every token is a non-empty piece of the text without the separator, and
// the pieces come in text order.
std::vector<std::string_view> tokens_of(std::string_view text, char separator) {
  std::vector<std::string_view> tokens;
  g2x::Tokenizer tokenizer{text, separator};
  std::string_view token;
  const char* after_last = text.data();
  while (tokenizer.next(&token)) {
    check(!token.empty(), "empty token");
    check(token.find(separator) == std::string_view::npos,
          "token holds the separator", token);
    check(token.data() >= after_last &&
              token.data() + token.size() <= text.data() + text.size(),
          "token outside the text or out of order", token);
    after_last = token.data() + token.size();
    tokens.push_back(token);
  }
  check(!tokenizer.next(&token), "tokenizer restarted after its end");

  // The C library's tokeniser, on a copy, is the reference.
  std::string copy(text.substr(0, text.find('\0')));
  if (copy.size() == text.size()) {
    const char separators[2] = {separator, '\0'};
    std::size_t i = 0;
    for (char* piece = std::strtok(copy.data(), separators); piece != nullptr;
         piece = std::strtok(nullptr, separators), ++i) {
      check(i < tokens.size() && tokens[i] == piece,
            "tokens differ from strtok's", text);
    }
    check(i == tokens.size(), "more tokens than strtok gives", text);
  }
  return tokens;
}

void check_index_lookups(std::string_view line, const std::string& name) {
  std::vector<std::string_view> fields = tokens_of(line, ',');
  int exact = g2x::get_statistics_field_index(line, name);
  int prefix = g2x::get_readings_field_index(line, name);
  check(exact >= -1 && exact < static_cast<int>(fields.size()),
        "exact index out of range", line);
  check(prefix >= -1 && prefix < static_cast<int>(fields.size()),
        "prefix index out of range", line);
  if (exact >= 0) {
    check(fields[exact] == name, "exact index names another column", line);
    check(prefix >= 0 && prefix <= exact,
          "prefix lookup missed an exactly matching column", line);
  }
  if (prefix >= 0) {
    check(fields[prefix].starts_with(name),
          "prefix index names a column without that beginning", line);
  }
  if (name.empty()) {
    check(exact == -1, "an empty name matched exactly", line);
    check(prefix == (fields.empty() ? -1 : 0),
          "an empty name did not select the first column", line);
  }
}

void check_records(std::string_view line, int index, std::size_t dest_size) {
  std::string dest = "stale";
  int length = g2x::parse_statistics_record(line, index, &dest, dest_size);
  if (length < 0) {
    check(length == -1, "record result below -1", line);
    check(dest == "stale", "failed extraction changed the destination", line);
  } else {
    check(length >= 1 && static_cast<std::size_t>(length) == dest.size(),
          "record length differs from the copy", line);
    check(dest.size() < dest_size, "field does not fit its destination", line);
    check(dest.find(',') == std::string::npos, "field holds a comma", line);
  }

  std::string readings = "stale";
  std::string statistics = "stale";
  int by_readings = g2x::parse_readings_record(line, index, &readings);
  int by_statistics =
      g2x::parse_statistics_record(line, index, &statistics, 1024);
  check(by_readings == by_statistics && readings == statistics,
        "readings record differs from a 1024-byte statistics record", line);
}

void check_statistics_data(const std::string& text, const std::string& name,
                           std::int32_t set_no) {
  std::string buffer = "stale";
  int length =
      g2x::parse_statistics_data(text.c_str(), &buffer, name.c_str(), set_no);
  if (length > 0) {
    check(static_cast<std::size_t>(length) == buffer.size() && length < 1024,
          "value length differs from the buffer", buffer);
    check(buffer.find_first_of(",\n") == std::string::npos,
          "value holds a separator", buffer);
  } else {
    check(length == 0 || length == -1, "value result below -1", buffer);
    check(buffer.empty(), "buffer not empty after a miss", buffer);
  }
}

void check_batch_shape(const std::string& text) {
  std::size_t lines = tokens_of(text.c_str(), '\n').size();
  int flat = g2x::flat_batch(text.c_str());
  check(flat == (lines == 2 ? 1 : 0), "flat batch test disagrees", text);

  int counted = -1;
  check(g2x::get_sets_list(text.c_str(), &counted, nullptr) == 0,
        "counting pass failed", text);
  check(counted >= 0 &&
            static_cast<std::size_t>(counted) <= (lines == 0 ? 0 : lines - 1),
        "more sets than data lines", text);

  // Exactly sized arrays, so that a write past the capacity is caught.
  auto full = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(counted));
  int stored = counted;
  check(g2x::get_sets_list(text.c_str(), &stored, full.get()) == 0,
        "filling pass failed", text);
  check(stored == counted, "filling pass stored another count", text);

  const int capacity = counted / 2;
  auto half = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(capacity));
  int partial = capacity;
  g2x::get_sets_list(text.c_str(), &partial, half.get());
  check(partial == capacity, "a short list was not filled to its capacity",
        text);
  check(std::equal(half.get(), half.get() + capacity, full.get()),
        "a short list differs from the start of the full one", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 3) return 0;
  g2x_fuzz::console_sink();
  const int index = static_cast<std::int8_t>(data[0]);
  const std::size_t dest_size = data[1];
  const std::int32_t set_no = static_cast<std::int8_t>(data[2]);
  auto parts = g2x_fuzz::split_input(data + 3, size - 3, 3);
  const std::string& text = parts[0];
  const std::string& name = parts[1];
  const std::string& line = parts[2];

  std::vector<std::string_view> lines = tokens_of(text, '\n');
  lines.resize(std::min<std::size_t>(lines.size(), 32));
  for (std::string_view table_line : lines) {
    check_index_lookups(table_line, name);
    check_records(table_line, index, dest_size);
  }
  check_index_lookups(line, name);
  check_records(line, index, dest_size);

  check_statistics_data(text, name, set_no);
  check_batch_shape(text);
  return 0;
}
