#include "writers/pa2.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "reader/conversions.h"
#include "reader/header.h"
#include "text/messages.h"

namespace g2x {
namespace {

struct Pa2Line {
  const char* tag;      // as it stands in the batch definition
  const char* element;  // element name in the document
  bool in_mils;         // a thickness, converted by the batch's units
};

constexpr Pa2Line kPa2Lines[] = {
    {"<PA2MAX>", "PA2MAX", true},      {"<PA2MIN>", "PA2MIN", true},
    {"<PA2PMAX>", "PA2PMAX", false},   {"<PA2PMIN>", "PA2PMIN", false},
    {"<PA2SPOTS>", "PA2SPOTS", false}, {"<PA2READ>", "PA2READ", false},
};

constexpr std::string_view kInsertAfter = "</total_readings>";
constexpr std::string_view kBlockOpen = "<PA2_data>";
constexpr std::string_view kBlockClose = "</PA2_data>";

}  // namespace

std::string parse_pa2(std::string_view batch_defn, std::string_view tag) {
  std::size_t at = batch_defn.find(tag);
  if (at == std::string_view::npos) return {};
  at += tag.size();
  std::size_t end = batch_defn.find('<', at);
  if (end == std::string_view::npos) return {};
  return std::string(batch_defn.substr(at, std::min(end - at, messages::kPa2ValueMax)));
}

void write_pa2_block(Markup& doc, std::string_view header, std::string_view units) {
  const std::string batch_defn = parse_header_data(header, "batch_defn");
  doc.text("<PA2_data>\n");
  for (const Pa2Line& line : kPa2Lines) {
    std::string value = parse_pa2(batch_defn, line.tag);
    if (line.in_mils) value = unit_conversion(value, units);
    doc.element(line.element, value);
  }
  doc.text("</PA2_data>\n");
}

namespace {

// Where the block is and where it goes: the rotation of [insert, end) that
// brings [start, end) in front.
struct Pa2Move {
  std::size_t insert = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

// A document file as the move sees it: searched forward, ending at its
// first NUL byte as a C text does, and read in pieces so that a large
// document never sits in memory whole.
class FileText {
 public:
  FileText(platform::RewritableFile& file, std::size_t size) : file_(file), size_(size) {}

  std::size_t find(std::string_view pattern, std::size_t from) {
    constexpr std::size_t kPiece = 1 << 16;
    std::string window;
    std::size_t window_at = from;
    while (window_at + window.size() < size_) {
      std::size_t want = std::min(kPiece, size_ - window_at - window.size());
      std::size_t had = window.size();
      window.resize(had + want);
      if (!file_.read_at(window_at + had, window.data() + had, want)) {
        failed_ = true;
        return std::string_view::npos;
      }
      std::size_t nul = window.find('\0', had);
      std::string_view text(window.data(), nul == std::string::npos ? window.size() : nul);
      std::size_t hit = text.find(pattern);
      if (hit != std::string_view::npos) return window_at + hit;
      if (nul != std::string::npos) return std::string_view::npos;
      // Keep the tail that could begin a match across the pieces.
      std::size_t keep = std::min(window.size(), pattern.size() - 1);
      window_at += window.size() - keep;
      window.erase(0, window.size() - keep);
    }
    return std::string_view::npos;
  }

  int byte_at(std::size_t at) {
    char c = 0;
    if (at >= size_ || !file_.read_at(at, &c, 1) || c == '\0') {
      return -1;
    }
    return static_cast<unsigned char>(c);
  }

  bool failed() const { return failed_; }

 private:
  platform::RewritableFile& file_;
  std::size_t size_;
  bool failed_ = false;
};

// Where the block is and where it goes; nothing when it stays.
std::optional<Pa2Move> locate_pa2_block(FileText& text) {
  std::size_t insert = text.find(kInsertAfter, 0);
  if (insert == std::string_view::npos) return std::nullopt;
  insert += kInsertAfter.size();
  for (int c = text.byte_at(insert); c > 0 && std::strchr(" \t\n\v\f\r", c) != nullptr;
       c = text.byte_at(++insert)) {
  }
  std::size_t block_start = text.find(kBlockOpen, 0);
  if (block_start == std::string_view::npos || block_start <= insert) return std::nullopt;
  std::size_t block_end = text.find(kBlockClose, block_start);
  if (block_end == std::string_view::npos) return std::nullopt;
  return Pa2Move{insert, block_start, block_end + kBlockClose.size()};
}

constexpr std::size_t kShiftPiece = 1 << 20;

// Rotates the file's region so that the block comes first, with one piece
// of the region in memory at a time: what stood between the insertion
// point and the block moves back by the block's size, last piece first,
// and the block (a few hundred bytes) goes in at the insertion point.
// Returns false when a read or write fails; nothing is changed when the
// block itself cannot be read.
bool rotate_in_file(platform::RewritableFile& file, const Pa2Move& move) {
  std::string block(move.end - move.start, '\0');
  if (!file.read_at(move.start, block.data(), block.size())) return true;
  std::string piece;
  for (std::size_t piece_end = move.start; piece_end > move.insert;) {
    std::size_t piece_start = piece_end - std::min(kShiftPiece, piece_end - move.insert);
    piece.resize(piece_end - piece_start);
    if (!file.read_at(piece_start, piece.data(), piece.size()) ||
        !file.write_at(piece_start + block.size(), piece)) {
      return false;
    }
    piece_end = piece_start;
  }
  return file.write_at(move.insert, block);
}

}  // namespace

FinishStep relocate_pa2_block(platform::Console& console, std::string_view converter,
                              platform::DocumentFile& closed_file, int code,
                              bool block_written) {
  const platform::Outcome<std::uint64_t> size = closed_file.size();
  if (!size.ok()) {
    console.printf(messages::kLookupError, std::string(converter).c_str(), code, size.error());
    return FinishStep::kDone;
  }
  platform::Outcome<std::unique_ptr<platform::RewritableFile>> reopened = closed_file.reopen();
  if (!reopened.ok()) return FinishStep::kDone;
  const std::unique_ptr<platform::RewritableFile>& file = reopened.value();

  // Only the region from the insertion point to the end of the block is
  // rewritten; the rest of the document stays as it is.
  FileText text(*file, static_cast<std::size_t>(size.value()));
  bool failed = false;
  if (block_written) {
    const std::optional<Pa2Move> move = locate_pa2_block(text);
    if (move && !text.failed()) failed = !rotate_in_file(*file, *move);
  }
  if (!file->close()) failed = true;
  return failed ? FinishStep::kBroken : FinishStep::kDone;
}

}  // namespace g2x
