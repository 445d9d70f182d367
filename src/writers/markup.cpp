#include "writers/markup.h"

#include <charconv>
#include <cstring>

#include "reader/numbers.h"
#include "writers/xml_value.h"

namespace g2x {

void Markup::write_out(std::string_view bytes) {
  if (!failed_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failed_ = true;
  }
}

bool Markup::flush() {
  if (file_ != nullptr && !pending_.empty()) {
    write_out(pending_);
    pending_.clear();
  }
  return !failed_;
}


void Markup::release() { std::string().swap(pending_); }

void Markup::text_lines(std::string_view markup) {
  const char* p = markup.data();
  const char* const end = p + markup.size();
  while (const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
    const char* nl = static_cast<const char*>(found);
    pending_.append(p, nl);
    pending_.append("\r\n", 2);
    p = nl + 1;
  }
  pending_.append(p, end);
  flush_if_full();
}

void Markup::value(std::string_view value) {
  append_xml_value(&pending_, value);
  flush_if_full();
}

void Markup::element(std::string_view tag, std::string_view value) {
  pending_.push_back('<');
  pending_.append(tag);
  pending_.push_back('>');
  append_xml_value(&pending_, value);
  pending_.append("</", 2);
  pending_.append(tag);
  pending_.append(">\r\n", 3);
  flush_if_full();
}

void Markup::number(long long value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  pending_.append(digits, result.ptr);
}

void Markup::fixed(double value) { append_f(&pending_, value); }

void Markup::stored(std::string_view bytes) {
  // A large block goes out as it is instead of through the buffer.
  if (file_ != nullptr && bytes.size() >= kFlushAt) {
    flush();
    write_out(bytes);
    return;
  }
  pending_.append(bytes);
  flush_if_full();
}

}  // namespace g2x
