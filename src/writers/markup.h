// The byte writer every document is written through.
#ifndef GAUGE2XML_WRITERS_MARKUP_H_
#define GAUGE2XML_WRITERS_MARKUP_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace g2x {

/// Buffered document bytes. Markup is given with line feeds and stored with
/// CR LF, as a text-mode file would store it; values are escaped. Without a
/// file everything stays in memory, for a block rendered once and written
/// many times.
class Markup {
 public:
  Markup() = default;
  explicit Markup(std::FILE* file) : file_(file) {}

  /// Fixed markup. Inline, so that the search of a literal for line feeds
  /// can be done by the compiler.
  void text(std::string_view markup) {
    if (markup.find('\n') != std::string_view::npos) {
      text_lines(markup);
      return;
    }
    pending_.append(markup);
    flush_if_full();
  }
  /// A value from the input, as append_xml_value writes it.
  void value(std::string_view value);
  /// "<tag>value</tag>\n" with the value escaped.
  void element(std::string_view tag, std::string_view value);
  /// A decimal integer.
  void number(long long value);
  /// The printf "%f" form of a number.
  void fixed(double value);
  /// Bytes another Markup stored: a rendered block.
  void stored(std::string_view bytes);

  /// What is held in memory: everything written, without a file.
  const std::string& held() const { return pending_; }
  std::size_t held_size() const { return pending_.size(); }
  /// Forgets what is held and its memory.
  void release();

  /// Writes what is held to the file. False once any write failed.
  bool flush();

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;

  void text_lines(std::string_view markup);
  void flush_if_full() {
    if (pending_.size() >= kFlushAt) flush();
  }
  void write_out(std::string_view bytes);

  std::FILE* file_ = nullptr;
  std::string pending_;
  bool failed_ = false;
};

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_MARKUP_H_
