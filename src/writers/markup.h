// The byte writer every document is written through.
#ifndef GAUGE2XML_WRITERS_MARKUP_H_
#define GAUGE2XML_WRITERS_MARKUP_H_

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace g2x {

class WriteBehind;

/// Thrown where a Markup would hold more than it was told to hold at most.
struct MarkupFull {};

/// Buffered document bytes. Markup is given with line feeds and stored with
/// CR LF, as a text-mode file would store it; values are escaped. Without a
/// file everything stays in memory, for a block rendered once and written
/// many times. Does not own the file, which must outlive it. One thread.
class Markup {
 public:
  Markup() = default;
  explicit Markup(platform::WritableFile* file) : file_(file) {}
  Markup(const Markup&) = delete;
  Markup& operator=(const Markup&) = delete;
  Markup(Markup&&) = default;
  Markup& operator=(Markup&&) = default;

  /// Fixed markup. Inline, so that the search of a literal for line feeds
  /// can be done by the compiler.
  void text(std::string_view markup) {
    if (markup.find('\n') != std::string_view::npos) {
      text_lines(markup);
      return;
    }
    append(markup);
    flush_if_full();
  }
  /// Fixed markup without line feeds, then a line end: the same bytes as
  /// text() of it with "\n", without searching it for line feeds.
  void line(std::string_view markup) {
    append(markup);
    append("\r\n");
    flush_if_full();
  }
  /// A value from the input, as append_xml_value writes it.
  void value(std::string_view value);
  /// "<tag>value</tag>\n" with the value escaped. Inline, so that the
  /// copies of a literal tag need no call.
  void element(std::string_view tag, std::string_view value) {
    char* p = room(tag.size() + 2);
    p[0] = '<';
    std::memcpy(p + 1, tag.data(), tag.size());
    p[tag.size() + 1] = '>';
    size_ += tag.size() + 2;
    this->value(value);
    p = room(tag.size() + 5);
    std::memcpy(p, "</", 2);
    std::memcpy(p + 2, tag.data(), tag.size());
    std::memcpy(p + 2 + tag.size(), ">\r\n", 3);
    size_ += tag.size() + 5;
  }
  /// A decimal integer.
  void number(long long value);
  /// The printf "%f" form of a number.
  void fixed(double value);
  /// Bytes another Markup stored: a rendered block.
  void stored(std::string_view bytes);
  /// What `rendered` holds, as stored() of it, but written behind (where
  /// this Markup is) by taking over its buffer if large, leaving it a
  /// spare one or none.
  void stored_from(Markup& rendered);

  /// What is held in memory: everything written, without a file. Valid
  /// until the next write.
  std::string_view held() const { return {data_.get(), size_}; }
  std::size_t held_size() const { return size_; }
  /// Forgets what is held and its memory.
  void release();
  /// Forgets what is held, keeping its memory for what comes next.
  void clear() { size_ = 0; }

  /// Without a file: growing its memory past about `bytes` throws
  /// MarkupFull instead, for a rendering that is not worth holding whole.
  void hold_at_most(std::size_t bytes) { most_ = bytes; }

  /// Writes what is held to the file. False once any write failed.
  bool flush();
  /// From here on writes through `behind` (which outlives it), what is held
  /// included, handing its buffer over as it fills rather than copying it.
  void write_behind(WriteBehind* behind);

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;

  // Room for `n` more bytes after what is held.
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  // Inline, so that short literals are copied without a call.
  void append(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void grow(std::size_t n);
  void text_lines(std::string_view markup);
  void flush_if_full() {
    if (size_ >= kFlushAt) flush();
  }
  void write_out(std::string_view bytes);

  platform::WritableFile* file_ = nullptr;
  WriteBehind* behind_ = nullptr;  // file_ too, where there is one
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::string escaped_;  // a value with bytes to escape, reused
  bool failed_ = false;
  std::size_t most_ = static_cast<std::size_t>(-1);
};

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_MARKUP_H_
