#include "writers/converter_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "memory_file_system.h"
#include "text/paths.h"
#include "writers/families.h"
#include "writers/family_writers.h"
#include "writers/pieces_in_order.h"
#include "writers/work_pool.h"
#include "test_support.h"

namespace g2x {
namespace {

const platform::Path kOut = memory_path("appdata");

// An unknown name fails the test but still yields the first family, so that the caller has a valid
// reference to go on with. The reference is to the shared table: copy the family before changing a
// field.
const Family& family_named(std::string_view name) {
  for (const Family& family : families()) {
    if (family.codes.name == name) return family;
  }
  ADD_FAILURE() << "no family " << name;
  return families()[0];
}

// Runs one family over an in-memory root; the document stays in memory.
struct MemoryRun {
  platform::MemoryFileSystem files;
  platform::RecordingConsole console;

  void add(const std::vector<std::pair<std::string, std::string>>& below_root) {
    for (const auto& [path, bytes] : below_root) files.add_file(in_root(path), bytes);
  }
  // With `pieces`, large sets in pieces and small batches ahead on its pool.
  void convert(const Family& family, const PieceWork* pieces = nullptr) {
    run_converter(console, files, in_root(""), kOut, family, pieces);
  }
  std::string document(const Family& family) const {
    return files.file_bytes(document_path(family)).value_or("(none)");
  }
  static platform::Path document_path(const Family& family) {
    return memory_path("appdata/" + std::string(family.file_name));
  }
};

TEST(ConverterRun, EachFamilyWritesItsOwnBatches) {
  struct Case {
    const char* family;
    const char* batch;
    std::vector<std::string> document_has;
  };
  const std::vector<Case> cases = {
      // microns become mils, and the PA2 block moves behind the gauge elements
      {"process4172", "B1",
       {"<gage_sn>7</gage_sn>\r\n<total_readings>0</total_readings>\r\n<PA2_data>\r\n"
        "<PA2MAX>1.000000</PA2MAX>\r\n<PA2MIN>0.500000</PA2MIN>\r\n",
        "<value>1.000000</value>", "<value>2.000000</value>"}},
      // Fahrenheit becomes Celsius
      {"processENV", "B2",
       {"<gage_sn>8</gage_sn>", "<t_unit>deg c</t_unit>", ">100.000000<", ">0.000000<"}},
      // a reading with status X is left out, and the next takes its index
      {"processWAL", "B3",
       {"<gage_sn>9</gage_sn>",
        "<readings>\r\n<reading index=\"0\" coating=\"0\">\r\n<date_time>1</date_time>\r\n"
        "<value>1.500000</value>\r\n</reading>\r\n</readings>"}},
      // one reading per layer, each from its own column, in mils
      {"process381", "B4",
       {"<gage_sn>10</gage_sn>", "<lnumber_coatings>2</lnumber_coatings>",
        "<reading index=\"2\" coating=\"0\">\r\n<date_time>2</date_time>\r\n"
        "<value>1.000000</value>",
        "<reading index=\"2\" coating=\"1\">\r\n<date_time>2</date_time>\r\n"
        "<value>0.078740</value>"}},
  };
  for (const Case& c : cases) {
    MemoryRun run;
    run.add(kMixedRoot);
    const Family& family = family_named(c.family);
    run.convert(family);
    const std::string written = run.document(family);
    EXPECT_TRUE(written.ends_with("</batch>\r\n</download>\r\n")) << c.family << ": " << written;
    for (const std::string& part : c.document_has) {
      EXPECT_NE(written.find(part), std::string::npos) << c.family << ": " << part << "\n"
                                                       << written;
    }
    // The root holds a batch for each of the four families, so a family that accepts too much
    // fails here just as one that misses its own batch does.
    for (const char* other : {"B1", "B2", "B3", "B4"}) {
      const bool own = std::string_view(other) == c.batch;
      EXPECT_EQ(written.find("<batch_name>" + std::string(other) + "</batch_name>") !=
                    std::string::npos,
                own)
          << c.family << ": " << other;
    }
  }
}

TEST(ConverterRun, AFolderThatCannotBeLoadedEndsTheRunWithTheDocumentFinished) {
  MemoryRun run;
  // B2 has no statistics file, and the run stops there: B1 is in the document, while B3 is left
  // out although its files are complete. kMixedRoot lists header, statistics and readings in that
  // order, so its first three entries serve all the folders here.
  run.add({{"B1/header.txt", kMixedRoot[0].second},
           {"B1/readings.txt", kMixedRoot[2].second},
           {"B1/statistics.txt", kMixedRoot[1].second},
           {"B2/header.txt", kMixedRoot[0].second},
           {"B2/readings.txt", kMixedRoot[2].second},
           {"B3/header.txt", kMixedRoot[0].second},
           {"B3/readings.txt", kMixedRoot[2].second},
           {"B3/statistics.txt", kMixedRoot[1].second}});
  const Family& coating = family_named("process4172");
  run.convert(coating);
  const std::string written = run.document(coating);
  EXPECT_NE(written.find("<batch_name>B1</batch_name>"), std::string::npos);
  EXPECT_EQ(written.find("<batch_name>B3</batch_name>"), std::string::npos);
  EXPECT_TRUE(written.ends_with("</batch>\r\n</download>\r\n"));
  EXPECT_TRUE(run.console.text().ends_with(
      "cannot open output file " + narrow_path(in_root("B2/statistics.txt")) + "\n"))
      << run.console.text();
}

// Readings lines in runs of sets 0, 1, 0, 2, some lines short of their last
// fields (carried from earlier lines, across cuts), some marked "X". With
// `values_first`, the set, index and time columns come last, so that lines
// lack them.
std::string piece_readings(std::string_view columns, std::size_t fields, int lines,
                           bool values_first = false) {
  std::string text(columns);
  text += "\r\n";
  for (int k = 0; k < lines; ++k) {
    // Runs are six lines long: k = 0 to 5 is set 0, 6 to 11 set 1, 12 to 17 set 0 again, 18 to 23
    // set 2, and then the pattern repeats. Because set 0 comes back, its lines cannot be treated
    // as one stretch of the file.
    const int sets[] = {0, 1, 0, 2};
    std::vector<std::string> line = {std::to_string(sets[k / 6 % 4]), std::to_string(k + 1)};
    line.push_back("2026-02-10 08:04:" + std::to_string(10 + k % 50));
    while (line.size() < fields) line.push_back(std::to_string(k % 9) + ".5");
    if (columns.find("status") != std::string_view::npos) line.back() = k % 7 == 4 ? "X" : "ok";
    // Moves the first three fields to the end: set, index, time, value, value, status becomes
    // value, value, status, set, index, time.
    if (values_first) std::rotate(line.begin(), line.begin() + 3, line.end());
    const std::size_t drop = k % 4 == 1 ? 2 : k % 4 == 3 ? 3 : 0;
    line.resize(line.size() - drop);
    for (std::size_t f = 0; f < line.size(); ++f) {
      if (f > 0) text += ',';
      text += line[f];
    }
    text += "\r\n";
  }
  return text;
}

// The family's document and console of `root` in pieces of each of
// `piece_lines` lines on `pool`, against one pass.
void expect_pieces_as_one_pass(const Family& family,
                               const std::vector<std::pair<std::string, std::string>>& root,
                               WorkPool& pool, std::initializer_list<std::uint32_t> piece_lines) {
  MemoryRun one_pass;
  one_pass.add(root);
  one_pass.convert(family);
  for (std::uint32_t lines : piece_lines) {
    SCOPED_TRACE(testing::Message() << "pieces of " << lines);
    const PieceWork pieces{.pool = &pool, .piece_lines = lines};
    MemoryRun in_pieces;
    in_pieces.add(root);
    in_pieces.convert(family, &pieces);
    EXPECT_EQ(in_pieces.document(family), one_pass.document(family));
    EXPECT_EQ(in_pieces.console.text(), one_pass.console.text());
  }
}

TEST(ConverterRun, EveryFamilyInPiecesWritesWhatOnePassWrites) {
  const char* statistics = "set_no,value_no,count\n0,0,1\n1,0,1\n2,0,1\n";
  const char* one_statistics = "set_no,value_no,count\n0,0,1\n";
  const std::string thickness = piece_readings("set_no,index,timestamp,thick,status", 5, 61);
  const std::string env = piece_readings("set_no,index,timestamp,Ta,Ts,RH,Td,Ts-Td", 8, 55);
  const std::string layers = piece_readings("L1,L2,status,set_no,index,timestamp", 6, 47, true);
  std::vector<std::pair<std::string, std::string>> root;
  for (const char* copy : {"1", "2"}) {
    for (const auto& [name, readings] : std::vector<std::pair<std::string, std::string>>{
             {"B1", thickness}, {"B2", env}, {"B3", thickness}, {"B4", layers}}) {
      const std::string folder = name + copy;
      root.push_back({folder + "/header.txt", kMixedRoot[name == "B1" ? 0 : name == "B2" ? 3 : name == "B3" ? 6 : 9].second});
      // A multi-layer batch of one set renders its lines straight out.
      const bool one_set = name == "B4" && std::string_view(copy) == "1";
      root.push_back({folder + "/statistics.txt", one_set ? one_statistics : statistics});
      root.push_back({folder + "/readings.txt", readings});
    }
  }
  WorkPool pool(2, std::size_t{256} << 10);
  for (const Family& family : families()) {
    SCOPED_TRACE(family.codes.name);
    expect_pieces_as_one_pass(family, root, pool, {1, 2, 3, 5, 8});
  }
}

// Readings lines from a small random walk: runs of set 0 with zero values,
// lines left out and lines short of their last fields, between lines of
// other sets, and, with `late_index`, no line giving an index before the
// middle. Columns as `columns`, short lines losing their last fields.
std::string walk_readings(std::string_view columns, std::size_t fields, unsigned seed,
                          bool late_index) {
  std::string text(columns);
  text += "\n";
  unsigned state = seed;
  const auto next = [&state](unsigned range) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % range;
  };
  for (int k = 0; k < 40; ++k) {
    const bool positive = !(late_index && k < 20) && next(5) == 0;
    std::vector<std::string> line = {positive ? "1" : "0", std::to_string(1 + next(90))};
    line.push_back("2026-03-01 10:00:" + std::to_string(next(60)));
    while (line.size() + 1 < fields) {
      line.push_back(next(3) == 0 ? "0" : std::to_string(next(9)) + ".25");
    }
    line.push_back(next(6) == 0 ? "X" : "ok");
    if (columns.starts_with("L1")) std::rotate(line.begin(), line.begin() + 3, line.end());
    line.resize(line.size() - (next(4) == 0 ? 1 + next(3) : 0));
    for (std::size_t f = 0; f < line.size(); ++f) text += (f > 0 ? "," : "") + line[f];
    text += "\n";
  }
  return text;
}

// A piece's numbering and carried values come from the lines before it,
// however the cuts fall: set 0 in writing order (WAL), whose index may come
// from far before the piece or from before the pass, and a multi-layer
// pass's index, time and value.
TEST(ConverterRun, WhatAPieceCarriesInIsWorkedOutFromTheLinesBeforeIt) {
  struct Case {
    const char* family;
    std::size_t batch;  // in kMixedRoot
    const char* columns;
    std::size_t fields;
  };
  const std::vector<Case> cases = {
      {"processWAL", 6, "set_no,index,timestamp,thick,status", 5},
      {"process381", 9, "L1,L2,status,set_no,index,timestamp", 6},
  };
  WorkPool pool(3, std::size_t{256} << 10);
  for (const Case& c : cases) {
    const Family& family = family_named(c.family);
    for (unsigned seed = 1; seed <= 12; ++seed) {
      std::vector<std::pair<std::string, std::string>> root;
      for (const char* folder : {"B1", "B2"}) {
        const std::string name(folder);
        root.push_back({name + "/header.txt", kMixedRoot[c.batch].second});
        root.push_back({name + "/statistics.txt", "set_no,value_no,count\n0,0,1\n1,0,1\n"});
        root.push_back({name + "/readings.txt",
                        walk_readings(c.columns, c.fields, seed * 7 + name[1], seed % 3 == 0)});
      }
      SCOPED_TRACE(testing::Message() << c.family << ", seed " << seed);
      expect_pieces_as_one_pass(family, root, pool, {1, 2, 3, 7});
    }
  }
}

// A batch of many sets, written in ranges of sets side by side: what each
// range carries in is what the first set leaves. Its first lines lack
// fields, so they take them from the batch before; its lines print
// messages for every set; its sets come out of order, some lacking a
// count; set 0 has zero values and lines left out; the coating batch is
// a PA2 batch.
TEST(ConverterRun, TheSetsOfABatchInRangesSideBySideAreWrittenAsOnePass) {
  struct Case {
    const char* family;
    std::size_t header;  // in kMixedRoot
    const char* columns;
    int values;
    bool status;
  };
  const std::vector<Case> cases = {
      {"process4172", 0, "set_no,index,timestamp,thick,status", 1, true},
      {"processWAL", 6, "set_no,index,timestamp,thick,status", 1, true},
      {"processENV", 3, "set_no,index,timestamp,Ta,Ts,RH,Td,Ts-Td", 5, false},
      {"process381", 9, "set_no,index,timestamp,L1,L2,status", 2, true},
  };
  WorkPool pool(3, std::size_t{256} << 10);
  for (const Case& c : cases) {
    std::string readings = std::string(c.columns) + "\r\n7\r\n7,4\r\n";
    for (int k = 0; k < 40; ++k) {
      std::vector<std::string> line = {std::to_string(k * 7 % 10), std::to_string(k + 1),
                                       "2026-02-10 08:04:" + std::to_string(10 + k)};
      for (int v = 0; v < c.values; ++v) line.push_back(k % 5 == 0 ? "0" : std::to_string(k) + ".5");
      if (c.status) line.push_back(k % 6 == 0 ? "X" : "ok");
      if (k % 4 == 3) line.resize(line.size() - 2);
      for (std::size_t f = 0; f < line.size(); ++f) readings += (f > 0 ? "," : "") + line[f];
      readings += "\r\n";
    }
    std::string statistics = "set_no,value_no,count\n";
    for (int set : {4, 0, 1, 2, 3, 5, 6, 7, 8, 9}) {
      statistics += std::to_string(set) + (set == 6 ? ",0\n" : ",0,1\n");
    }
    const std::string header = kMixedRoot[c.header].second;
    const std::vector<std::pair<std::string, std::string>> root = {
        {"A/header.txt", header},
        {"A/statistics.txt", "set_no,value_no,count\n0,0,1\n"},
        {"A/readings.txt", std::string(c.columns) + "\n0,9,2026-01-01 00:00:09,1,2,3,4,5\n"},
        {"B/header.txt", header},
        {"B/statistics.txt", statistics},
        {"B/readings.txt", readings},
    };
    SCOPED_TRACE(c.family);
    expect_pieces_as_one_pass(family_named(c.family), root, pool, {1, 2, 3, 5});
  }
}

// Batches rendered ahead of their turn end where one pass ends: at the
// folder that cannot be loaded, with the same console and document.
TEST(ConverterRun, AFolderThatCannotBeLoadedEndsTheRunThereWithBatchesRenderedAhead) {
  std::vector<std::pair<std::string, std::string>> root;
  for (const char* copy : {"1", "2", "3", "4", "5", "6"}) {
    for (std::size_t file = 0; file < kMixedRoot.size(); ++file) {
      auto [path, bytes] = kMixedRoot[file];
      // The fourth copy's statistics are missing.
      if (std::string_view(copy) == "4" && path.ends_with("statistics.txt")) continue;
      // The copy number goes right behind the B, so B1/header.txt becomes B31/header.txt in copy 3
      // and the folders of one copy stay together in name order. The insertion changes a local
      // copy of the path, not kMixedRoot.
      root.push_back({path.insert(1, copy), bytes});
    }
  }
  WorkPool pool(2, std::size_t{256} << 10);
  const PieceWork pieces{.pool = &pool};
  for (const Family& family : families()) {
    SCOPED_TRACE(family.codes.name);
    MemoryRun one_pass;
    one_pass.add(root);
    one_pass.convert(family);
    // Makes sure the reference run did meet the folder that cannot be loaded. Without that, the
    // comparison below would say nothing about where a run ends.
    ASSERT_NE(one_pass.console.text().find("cannot open output file"), std::string::npos);
    // The pool's threads may interleave differently each time, so one matching run proves little.
    // Repeating it gives a wrong order more chances to show.
    for (int run = 0; run < 20; ++run) {
      MemoryRun ahead;
      ahead.add(root);
      ahead.convert(family, &pieces);
      EXPECT_EQ(ahead.document(family), one_pass.document(family));
      EXPECT_EQ(ahead.console.text(), one_pass.console.text());
    }
  }
}

// Writes a batch element, then a PA2 block behind it, and says so when
// `kSays`.
template <bool kSays>
class BlockWriter : public SetWriter {
 public:
  void begin_batch(const Batch&) override {}
  void write_set(const SetJob& job) override {
    job.doc.text("<batch>\n</batch>\n<PA2_data>\n</PA2_data>\n");
  }
  bool wrote_pa2_block() const override { return kSays; }
  std::unique_ptr<SetWriter> copy_carried() const override {
    return std::make_unique<BlockWriter>();
  }
  void pass_over(const BatchTexts&) override {}
};

// Has the signature of a WriterFactory, so the table of cases can name it directly.
template <bool kSays>
std::unique_ptr<SetWriter> make_block_writer(const Family&) {
  return std::make_unique<BlockWriter<kSays>>();
}

TEST(ConverterRun, ThePa2PassRunsWhereTheTableNamesItOnABlockTheWriterWrote) {
  struct Case {
    std::optional<int> pa2_pass;
    WriterFactory writer;
    bool moved;
  };
  // The block moves only when the family names a pass and the writer says it wrote a block. With
  // either one lacking it stays behind its batch element, though the text written is the same in
  // all three cases.
  const Case cases[] = {
      {7, make_block_writer<true>, true},
      {std::nullopt, make_block_writer<true>, false},
      {7, make_block_writer<false>, false},
  };
  for (const Case& c : cases) {
    // A copy, so that the pass and writer set below do not touch the shared table.
    Family family = family_named("process4172");
    family.pa2_pass = c.pa2_pass;
    family.make_writer = c.writer;
    MemoryRun run;
    run.add(kMixedRoot);
    run.convert(family);
    // A moved block follows total_readings directly, whereas the writer puts it behind the closing
    // batch tag.
    EXPECT_EQ(run.document(family).find("</total_readings>\r\n<PA2_data>") != std::string::npos,
              c.moved)
        << run.document(family);
  }
}

// A document in memory whose size cannot be looked up once closed.
struct UnsizedDocument : platform::ForwardingDocument {
  using ForwardingDocument::ForwardingDocument;
  platform::Outcome<std::uint64_t> size() override {
    return platform::Outcome<std::uint64_t>::failure(5);
  }
};

// The PA2 block is written where its batch is, however near or far that
// is, and moved behind the gauge elements once the document is closed;
// where the closed document's size cannot be looked up it stays where it
// was written.
TEST(ConverterRun, ThePa2BlockIsWrittenWithItsBatchAndMovedOnceClosed) {
  const std::string pa2_header = kMixedRoot[0].second;
  const std::string plain_header = "probeType: HB\nunits: mils\nlabel: thick\ngageSN: 7\n";
  const std::string wal_pa2 = "probeType: WAL-C\nbatch_defn: PA2_data<PA2MAX>3<\n";
  const std::string two_sets = "set_no,value_no,count\n0,0,1\n1,0,1\n";
  const std::string no_sets = "set_no,value_no,count\n";
  const std::string flat = "set_no,value_no,count\n0,0,1\n";
  const std::string readings = kMixedRoot[2].second;
  struct Folder {
    std::string header;
    std::string statistics;  // none: the folder cannot be loaded
  };
  const Folder plain{plain_header, two_sets};
  const Folder pa2{pa2_header, two_sets};
  const Folder pa2_other_units{
      "probeType: HB\nunits: mm\nlabel: thick\n"
      "batch_defn: PA2_data<PA2MAX>2<PA2MIN>1<PA2PMAX>8<PA2PMIN>2<PA2SPOTS>5<PA2READ>r<\n",
      two_sets};
  struct Case {
    const char* what;
    std::vector<Folder> folders;
  };
  const std::vector<Case> cases = {
      {"first", {pa2, plain, pa2_other_units}},
      {"second", {plain, pa2_other_units, pa2}},
      {"fifth", {plain, plain, plain, plain, pa2}},
      {"past the folders looked at", std::vector<Folder>(12, plain)},
      {"after one without sets and a flat one",
       {plain, {pa2_header, no_sets}, {pa2_header, flat}, pa2_other_units}},
      {"of another family first", {plain, {wal_pa2, two_sets}, pa2}},
      {"behind a folder that cannot be loaded", {plain, {pa2_header, ""}, pa2}},
      {"after the first batch element only", {{plain_header, no_sets}, plain, pa2}},
  };
  for (Case c : cases) {
    if (std::string_view(c.what) == "past the folders looked at") c.folders.push_back(pa2);
    std::vector<std::pair<std::string, std::string>> root;
    for (std::size_t i = 0; i < c.folders.size(); ++i) {
      const std::string folder = "B" + std::to_string(10 + i);
      root.push_back({folder + "/header.txt", c.folders[i].header});
      root.push_back({folder + "/readings.txt", readings});
      if (!c.folders[i].statistics.empty()) {
        root.push_back({folder + "/statistics.txt", c.folders[i].statistics});
      }
    }
    const Family& coating = family_named("process4172");
    Family unmoved = coating;
    unmoved.pa2_pass = std::nullopt;
    MemoryRun as_written;
    as_written.add(root);
    as_written.convert(unmoved);
    const std::string written = as_written.document(coating);
    const bool has_block = written.find("<PA2_data>") != std::string::npos;

    MemoryRun moved;
    moved.add(root);
    moved.convert(coating);
    EXPECT_EQ(moved.document(coating).size(), written.size()) << c.what;
    EXPECT_EQ(moved.document(coating).find("</total_readings>\r\n<PA2_data>") !=
                  std::string::npos,
              has_block)
        << c.what;
    EXPECT_EQ(moved.console.text(), as_written.console.text()) << c.what;

    platform::MemoryFileSystem files;
    files.wrap_documents([](std::unique_ptr<platform::DocumentFile> file) {
      return std::make_unique<UnsizedDocument>(std::move(file));
    });
    for (const auto& [path, bytes] : root) files.add_file(in_root(path), bytes);
    platform::RecordingConsole console;
    run_converter(console, files, in_root(""), kOut, coating);
    EXPECT_EQ(files.file_bytes(MemoryRun::document_path(coating)), written) << c.what;
    EXPECT_EQ(console.text(),
              as_written.console.text() + "process4172 " + std::to_string(*coating.pa2_pass) +
                  ": FindFirstFile() error 5 \n")
        << c.what;
  }
}

TEST(ConverterRun, AMissingRootLeavesTheOldDocument) {
  MemoryRun run;
  const Family& coating = family_named("process4172");
  run.files.add_file(MemoryRun::document_path(coating), "old");
  run_converter(run.console, run.files, in_root(""), kOut, coating);
  EXPECT_EQ(run.console.text(), "process4172 1006: FindFirstFile() error " +
                                    std::to_string(platform::kMissingFolderError) + " \n");
  EXPECT_EQ(run.document(coating), "old");
}

}  // namespace
}  // namespace g2x
