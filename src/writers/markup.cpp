#include "writers/markup.h"

#include <algorithm>
#include <charconv>

#include "text/numbers.h"
#include "writers/write_behind.h"
#include "writers/xml_value.h"

namespace g2x {

void Markup::grow(std::size_t n) {
  if (size_ + n > most_) throw MarkupFull{};
  // Room for the flush threshold and a piece above it, so that a document
  // written to a file settles at one allocation.
  const std::size_t capacity = std::max({size_ + n, capacity_ * 2, kFlushAt + (kFlushAt >> 2)});
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void Markup::write_out(std::string_view bytes) {
  if (!failed_ && !file_->append(bytes)) failed_ = true;
}

void Markup::stored_from(Markup& rendered) {
  // A small block is copied: a write of its own would cost more.
  constexpr std::size_t kHandOverAt = std::size_t{32} << 10;
  if (behind_ == nullptr || failed_ || rendered.size_ < kHandOverAt) {
    stored(rendered.held());
    return;
  }
  if (!flush()) return;
  if (!behind_->append_buffer(rendered.data_, rendered.size_, rendered.capacity_)) {
    failed_ = true;
  }
  rendered.size_ = 0;
}

void Markup::write_behind(WriteBehind* behind) {
  file_ = behind;
  behind_ = behind;
}

bool Markup::flush() {
  if (file_ != nullptr && size_ != 0) {
    if (behind_ != nullptr && !failed_) {
      if (!behind_->append_buffer(data_, size_, capacity_)) failed_ = true;
    } else {
      write_out(held());
    }
    size_ = 0;
  }
  return !failed_;
}

void Markup::release() {
  data_.reset();
  size_ = capacity_ = 0;
  std::string().swap(escaped_);
}

void Markup::text_lines(std::string_view markup) {
  for (std::size_t nl; (nl = markup.find('\n')) != std::string_view::npos;
       markup.remove_prefix(nl + 1)) {
    append(markup.substr(0, nl));
    append("\r\n");
  }
  append(markup);
  flush_if_full();
}

void Markup::value(std::string_view value) {
  if (plain_xml_length(value) == value.size()) {
    append(value);
  } else {
    escaped_.clear();
    append_xml_value(&escaped_, value);
    append(escaped_);
  }
  flush_if_full();
}

void Markup::number(long long value) {
  constexpr std::size_t kDigits = 24;
  char* p = room(kDigits);
  size_ += static_cast<std::size_t>(std::to_chars(p, p + kDigits, value).ptr - p);
}

void Markup::fixed(double value) {
  char* p = room(kFixedMaxSize);
  size_ += static_cast<std::size_t>(write_fixed(p, value) - p);
}

void Markup::stored(std::string_view bytes) {
  // A large block goes out as it is instead of through the buffer.
  if (file_ != nullptr && bytes.size() >= kFlushAt) {
    flush();
    write_out(bytes);
    return;
  }
  append(bytes);
  flush_if_full();
}

}  // namespace g2x
