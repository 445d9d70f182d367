// Whole batches through the converters of every family, one after the other,
// with large sets rendered in pieces of a few lines, and side by side as the
// program runs them. Input:
// header-text NUL statistics-text NUL readings-text, the three files of one
// batch folder B0001 of an in-memory root; the documents stay in memory too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "driver/driver.h"
#include "memory_file_system.h"
#include "platform/platform.h"
#include "render_batch.h"
#include "writers/converter_run.h"
#include "writers/families.h"
#include "writers/pieces_in_order.h"
#include "writers/work_pool.h"

namespace {

using g2x_fuzz::check;

const platform::Path kAppData = "/appdata";

std::string read_document(const platform::MemoryFileSystem& files, std::string_view name) {
  std::optional<std::string> bytes = files.file_bytes(kAppData + "/" + std::string(name));
  check(bytes.has_value(), "document missing", name);
  return *bytes;
}

bool is_entity(std::string_view text) {
  for (std::string_view name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
    if (text.starts_with(name)) return true;
  }
  return false;
}

// The document has its head and closing line, and between them elements
// that nest properly, with no bare '&' in their text.
void check_document(const std::string& text, std::string_view name) {
  constexpr std::string_view kHead =
      "<?xml version=\"1.0\"?>\r\n"
      "<?xml: stylesheet type=\"text/xsl\" href=\"download.xsl\" ?>\r\n";
  check(text.starts_with(kHead), "document head missing", name);
  check(text.ends_with("</download>\r\n"), "closing line missing", name);

  std::vector<std::string_view> open;
  std::string_view body(text);
  body.remove_prefix(kHead.size());
  for (std::size_t at = 0; at < body.size();) {
    if (body[at] == '&') {
      check(is_entity(body.substr(at)), "bare '&' in the document", name);
      ++at;
      continue;
    }
    if (body[at] != '<') {
      ++at;
      continue;
    }
    std::size_t end = body.find('>', at);
    check(end != std::string_view::npos, "unclosed tag", name);
    std::string_view tag = body.substr(at + 1, end - at - 1);
    at = end + 1;
    check(!tag.empty() && tag.find('<') == std::string_view::npos,
          "malformed tag", name);
    if (tag.back() == '/') continue;
    if (tag.front() == '/') {
      check(!open.empty() && open.back() == tag.substr(1),
            "closing tag does not match", tag);
      open.pop_back();
      continue;
    }
    open.push_back(tag.substr(0, tag.find(' ')));
  }
  check(open.empty(), "elements left open", name);
}

// Every set of a batch walks every readings line, so the work grows with
// the product of the two line counts; past this bound an input only
// measures time (thousands of sets times thousands of lines).
constexpr std::size_t kMaxLineProduct = 10000;

std::size_t line_feeds(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  auto parts = g2x_fuzz::split_input(data, size, 3);
  if ((line_feeds(parts[1]) + 1) * (line_feeds(parts[2]) + 1) > kMaxLineProduct) {
    return 0;
  }
  const platform::Path root = "/fuzz-root";
  platform::MemoryFileSystem files;
  files.add_file(root + "/B0001/header.txt", parts[0]);
  files.add_file(root + "/B0001/statistics.txt", parts[1]);
  files.add_file(root + "/B0001/readings.txt", parts[2]);

  platform::RecordingConsole one_after_the_other;
  std::vector<std::string> documents;
  for (const g2x::Family& family : g2x::families()) {
    g2x::run_converter(one_after_the_other, files, root, kAppData, family);
    documents.push_back(read_document(files, family.file_name));
    check_document(documents.back(), family.file_name);
  }

  // In pieces of 1 to 4 lines, on two workers: the same bytes.
  static g2x::WorkPool pool(2, std::size_t{256} << 10);
  const g2x::PieceWork pieces{.pool = &pool, .piece_lines = static_cast<std::uint32_t>(1 + size % 4)};
  platform::RecordingConsole in_pieces;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const g2x::Family& family = g2x::families()[i];
    g2x::run_converter(in_pieces, files, root, kAppData, family, &pieces);
    check(read_document(files, family.file_name) == documents[i], "document differs in pieces",
          family.file_name);
  }
  check(in_pieces.text() == one_after_the_other.text(), "console differs in pieces",
        in_pieces.text());

  // The batch between two batches of lines that give little, so that they
  // show what carries over: a copy of the writer renders the batch as the
  // writer does, and a copy passed over the batch without writing it
  // renders the batch after it as one pass does.
  const g2x::BatchTexts texts{std::string(parts[0]), std::string(parts[2]),
                              std::string(parts[1])};
  const std::string columns = parts[2].substr(0, parts[2].find('\n'));
  const g2x::BatchTexts bare{std::string(parts[0]), columns + "\n0\n1\n-1\n",
                             "set_no,value_no,count\n0,0,1\n1,0,1\n-1,0,1\n"};
  for (const g2x::Family& family : g2x::families()) {
    std::unique_ptr<g2x::SetWriter> one_pass = family.make_writer(family);
    g2x::render_batch(*one_pass, bare);
    const g2x::RenderedBatch second = g2x::render_batch(*one_pass, texts);
    const g2x::RenderedBatch third = g2x::render_batch(*one_pass, bare);
    std::unique_ptr<g2x::SetWriter> writer = family.make_writer(family);
    g2x::render_batch(*writer, bare);
    const g2x::RenderedBatch copied = g2x::render_batch(*writer->copy_carried(), texts);
    check(copied.doc == second.doc && copied.console == second.console,
          "a batch rendered by a copy of the writer differs from its turn", family.file_name);
    std::unique_ptr<g2x::SetWriter> passed = writer->copy_carried();
    passed->pass_over(texts);
    const g2x::RenderedBatch after = g2x::render_batch(*passed, bare);
    check(after.doc == third.doc && after.console == third.console,
          "the batch after one passed over differs", family.file_name);
  }

  // Side by side, the console shows each converter's output whole and in
  // family order, and every document comes out the same.
  const char* argv[] = {"gauge2xml", root.c_str()};
  platform::RecordingConsole side_by_side;
  platform::RecordingConsole summary;
  check(g2x::run_program(side_by_side, summary, files, kAppData, 2, argv) == 0,
        "the program failed");
  check(side_by_side.text() ==
            "[gauge2xml]\n[" + root + "]\n" + one_after_the_other.text(),
        "converter output mixed or reordered", side_by_side.text());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::string_view name = g2x::families()[i].file_name;
    check(read_document(files, name) == documents[i], "document differs side by side", name);
  }
  return 0;
}
