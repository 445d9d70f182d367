/*
 * Checks how a batch is classified and its sets are named, and how the thickness readings of one
 * set are written as markup. A readings pass takes an index built once from the batch's texts and
 * writes the lines of the set asked for, while index, date and value carry over in a ReadingState
 * from line to line and from pass to pass. That makes the order of passes matter: a later pass may
 * write values an earlier one left. The last test renders the same passes in pieces on a work pool
 * and requires the same bytes, messages and final state as one pass.
 */
#include "writers/thickness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reader/batch_folders.h"
#include "reader/conversions.h"
#include "reader/readings_index.h"
#include "writers/family.h"
#include "writers/markup.h"
#include "writers/pieces_in_order.h"
#include "writers/work_pool.h"
#include "test_support.h"

namespace g2x {
namespace {

// Builds one expected element with plain line feeds; callers wrap the result in crlf() to match
// the document. The attributes follow the index directly, so they must begin with a space.
std::string reading(const char* index, const char* date, const char* value,
                    const char* attributes = "") {
  return std::string("<reading index=\"") + index + "\"" + attributes +
         ">\n<date_time>" + date + "</date_time>\n<value>" + value +
         "</value>\n</reading>\n";
}

// The four numbers appear in the messages for a missing set_no, index, timestamp and thickness, in
// that order. This pass starts from the carried index and takes the indices of set 0 from the
// index fields, like those of other sets.
const ThicknessPass kCoatingPass = {
    "process4172", 1638, 1653, 1664, 1676, false,
    IndexStart::kCarriedOver, SetZero::kByIndexFields, "",
};
// Unlike the coating pass, this one starts its index at zero whatever was carried over, and
// numbers the readings of set 0 in the order they are written.
const ThicknessPass kWalPass = {
    "processWAL", 3097, 3112, 3126, 3138, true,
    IndexStart::kZero, SetZero::kInWritingOrder, " coating=\"0\"",
};

// One set's readings pass as a converter run gives it: the sets of one
// batch replay its one index, and what carries over from pass to pass
// stays in the fixture.
class ThicknessReadings : public ::testing::Test {
 protected:
  // Returns the markup of one pass as a copy, since the document ends with the call. Messages add
  // up in the console and the state moves on, so a test's second call continues from its first.
  std::string run_pass(const ThicknessPass& pass, const char* header, const char* readings,
                       const char* units, std::int32_t set_number) {
    // The index is rebuilt when the header or readings change, and the lookup starts over with it
    // because it belongs to the old index. The pass is not compared, so a test must keep to one
    // pass for the same texts.
    if (!index_ || texts_.header != header || texts_.readings != readings) {
      index_.reset();
      lookup = ReadingsIndex::Lookup();
      texts_ = {header, readings, ""};
      index_.emplace(index_thickness_readings(pass, texts_));
    }
    const Batch batch{texts_, "B0001"};
    Markup doc;
    write_thickness_readings({doc, console, batch, set_number, true}, pass, *index_, units,
                             timestamps, lookup, &state);
    return std::string(doc.held());
  }

  platform::RecordingConsole console;
  Timestamps timestamps;
  ReadingsIndex::Lookup lookup;
  // Outlives a change of texts, unlike the index and the lookup: this is how a set of another text
  // can still write the last date and value.
  ReadingState state;

 private:
  // Declared before the index built from it, so it is destroyed after it.
  BatchTexts texts_;
  std::optional<ReadingsIndex> index_;
};

// The line count decides first: a single data line makes the batch flat even when its definition
// names PA2_data. Otherwise that name, matched with its case, makes it a PA2 batch, even with no
// data line, but not when pa2_known is false. What remains is kSets.
TEST(ClassifyBatch, FollowsLineCountAndBatchDefinition) {
  struct Case {
    const char* statistics;
    const char* header;
    bool pa2_known;
    BatchKind kind;
  };
  const char* kPa2 = "batch_defn: x PA2_data y\n";
  const std::vector<Case> cases = {
      {"set_no\n0\n", kPa2, true, BatchKind::kFlat},
      {"set_no\n0\n1\n", kPa2, true, BatchKind::kPa2},
      {"set_no\n", kPa2, true, BatchKind::kPa2},
      {"set_no\n0\n1\n", "batch_defn: pa2_data\n", true, BatchKind::kSets},
      {"set_no\n0\n1\n", "units: mils\n", true, BatchKind::kSets},
      {"set_no\n0\n1\n", kPa2, false, BatchKind::kSets},
  };
  for (const Case& c : cases) {
    const BatchTexts texts{c.header, "", c.statistics};
    EXPECT_EQ(classify_batch(texts, c.pa2_known), c.kind) << c.statistics << c.header;
  }
}

// The batch name is the folder name up to the first underscore. In a batch that is not flat, a set
// other than 0 adds "s" and its number, sign included, and names the plain batch as its root; set
// 0 has no suffix and a root marked "root:". Escaping happens when the element is written, so the
// name itself keeps "&".
TEST(SetNames, SuffixAndRootOnlyForLaterSetsOfBatchesThatAreNotFlat) {
  struct Case {
    const char* folder;
    bool flat;
    std::int32_t set_number;
    const char* batch_name;
    const char* root_batch;  // the element, or "" when none is written
  };
  // These strings are named because the cases keep pointers into them, which temporaries would
  // leave dangling. Eighty characters show that neither the name nor its suffix is cut.
  const std::string long_name(80, 'B');
  const std::string long_suffixed = long_name + "s12";
  const std::string long_root = "<root_batch>" + long_name + "</root_batch>\n";
  const std::vector<Case> cases = {
      {"B0003_SHIP", false, 0, "B0003", "<root_batch>root:B0003</root_batch>\n"},
      {"B0003_SHIP", false, 2, "B0003s2", "<root_batch>B0003</root_batch>\n"},
      {"B0004_a_b", true, 2, "B0004", ""},
      {"B0005", true, 3, "B0005", ""},
      {"B&1", false, -2147483647 - 1, "B&1s-2147483648",
       "<root_batch>B&amp;1</root_batch>\n"},
      {long_name.c_str(), false, 12, long_suffixed.c_str(), long_root.c_str()},
  };
  for (const Case& c : cases) {
    SetNames names = make_set_names(c.folder, c.flat, c.set_number);
    EXPECT_EQ(names.batch_name, c.batch_name) << c.folder << " " << c.set_number;
    Markup doc;
    write_root_batch(doc, c.flat, c.set_number, names);
    EXPECT_EQ(doc.held(), crlf(c.root_batch)) << c.folder << " " << c.set_number;
  }
}

TEST_F(ThicknessReadings, ExcludedLinesShiftLaterIndicesUntilTheSetChanges) {
  const char* readings =
      "set_no,index,timestamp,Thick,status\r\n"
      "1,1,2012-10-16 14:05:33,1.5,ok\r\n"
      "1,2,2012-10-16 14:05:34,2,ok\r\n"
      "1,3,2012-10-16 14:05:35,3,X\r\n"
      "1,4,2012-10-16 14:05:36,4,x\r\n"   // lower case: kept
      "2,1,2012-10-16 14:05:37,5,aXb\r\n"  // another set: counts there
      "1,6,2012-10-16 14:05:38,6,ok\r\n";  // set changed: shift restarts
  EXPECT_EQ(run_pass(kCoatingPass, "label: Thick\n", readings, "mils", 1),
            crlf(reading("0", "1350396333", "1.500000") +
                 reading("1", "1350396334", "2.000000") +
                 reading("2", "1350396336", "4.000000") +
                 reading("5", "1350396338", "6.000000")));
  // The one line of set 2 has the status "aXb": a capital X anywhere in the field excludes it.
  EXPECT_EQ(run_pass(kCoatingPass, "label: Thick\n", readings, "mils", 2), "");
}

// The carried value is the converted one. 76.2 microns become 3 mils, and the later set, though
// given in mm, writes 3.000000 without converting it again. The index is likewise carried after
// its adjustment: the third line repeats 1 and does not go down to 0.
TEST_F(ThicknessReadings, MissingFieldsKeepEarlierValuesAcrossLinesAndPasses) {
  // No status column: nothing is excluded. "label" absent: the first
  // column is the thickness column.
  const char* first =
      "T,set_no,index,timestamp\n"
      "25.4,3,1,2012-10-16 14:05:33\n"
      "50.8,3,2\n"
      "76.2,3\n";
  EXPECT_EQ(run_pass(kCoatingPass, "units: x\n", first, "microns", 3),
            crlf(reading("0", "1350396333", "1.000000") +
                 reading("1", "1350396333", "2.000000") +
                 reading("1", "1350396333", "3.000000")));
  // A later set, here of another text, starts from what the last line left.
  EXPECT_EQ(run_pass(kCoatingPass, "label: T\n", "set_no,index,T\n7\n", "mm", 7),
            crlf(reading("1", "1350396333", "3.000000")));
  // A missing field is reported where it is looked for, index before timestamp before thickness,
  // even though the reading is still written with the old value.
  EXPECT_EQ(console.text(),
            "process4172 1664: parse_readings_record() error (timestamp)\n"
            "process4172 1653: parse_readings_record() error (index)\n"
            "process4172 1664: parse_readings_record() error (timestamp)\n"
            "process4172 1653: parse_readings_record() error (index)\n"
            "process4172 1664: parse_readings_record() error (timestamp)\n"
            "process4172 1676: parse_readings_record() error (thickness)\n");
}

// A missing set number is not taken as set 0 here, although set 0 is the one asked for. The lines
// still report their missing timestamps.
TEST_F(ThicknessReadings, WithoutSetColumnNothingIsWritten) {
  EXPECT_EQ(run_pass(kCoatingPass, "label: T\n", "index,T\n1,2\n2,3\n", "mils", 0), "");
  EXPECT_EQ(console.text(),
            "process4172 1638: parse_readings_record() error (set_no)\n"
            "process4172 1664: parse_readings_record() error (timestamp)\n"
            "process4172 1638: parse_readings_record() error (set_no)\n"
            "process4172 1664: parse_readings_record() error (timestamp)\n");
}

// The first index is -2147483648 - 1, which wraps to 2147483647. The third line also subtracts the
// excluded line before it, and -2147483647 - 1 - 1 wraps to the same number. The timestamp "0" is
// no date and comes out as 4294967295, which is -1 in 32 unsigned bits.
TEST_F(ThicknessReadings, IndexArithmeticWrapsAround) {
  const char* readings =
      "set_no,index,timestamp,T,status\n"
      "1,-2147483648,0,1,ok\n"
      "1,9,0,1,X\n"
      "1,-2147483647,0,1,ok\n";
  EXPECT_EQ(run_pass(kCoatingPass, "label: T\n", readings, "mils", 1),
            crlf(reading("2147483647", "4294967295", "1.000000") +
                 reading("2147483647", "4294967295", "1.000000")));
}

// In set 0 a zero value is neither written nor numbered, so 0.002 inch follows 1.5 inch as index
// 1. Set 1 keeps its zero and takes its indices from the fields: 4, 5 and 6 become 3, 4 and 5.
TEST_F(ThicknessReadings, NumberedSetZeroLeavesOutZeroValues) {
  const char* readings =
      "set_no,index,timestamp,T\n"
      "0,7,0,1.5\n"
      "0,8,0,0\n"
      "0,9,0,0.002\n"
      "1,4,0,1.5\n"
      "1,5,0,0\n"
      "1,6,0,0.002\n";
  const char* kAttributes = " coating=\"0\"";
  state.index = 99;  // a pass numbering from zero does not look at it
  EXPECT_EQ(run_pass(kWalPass, "label: T\n", readings, "inch", 0),
            crlf(reading("0", "4294967295", "1500.000000", kAttributes) +
                 reading("1", "4294967295", "2.000000", kAttributes)));
  EXPECT_EQ(run_pass(kWalPass, "label: T\n", readings, "inch", 1),
            crlf(reading("3", "4294967295", "1500.000000", kAttributes) +
                 reading("4", "4294967295", "0.000000", kAttributes) +
                 reading("5", "4294967295", "2.000000", kAttributes)));
}

TEST_F(ThicknessReadings, NumberedSetZeroKeepsIndicesDistinctAroundExcludedLines) {
  // Set 0 counts only what it writes, so an "X" line leaves no gap there;
  // set 1 still closes the gap its own "X" line leaves.
  const char* readings =
      "set_no,index,timestamp,T,status\n"
      "0,1,0,9,X\n"
      "0,2,0,1.5,ok\n"
      "0,3,0,2.5,X\n"
      "0,4,0,0,ok\n"
      "0,5,0,2,ok\n"
      "1,1,0,1,ok\n"
      "1,2,0,2,X\n"
      "1,3,0,3,ok\n";
  const char* kAttributes = " coating=\"0\"";
  // The two written lines have the index fields 2 and 5 but get 0 and 1, since neither the
  // excluded lines nor the zero value use up a number.
  EXPECT_EQ(run_pass(kWalPass, "label: T\n", readings, "mils", 0),
            crlf(reading("0", "4294967295", "1.500000", kAttributes) +
                 reading("1", "4294967295", "2.000000", kAttributes)));
  EXPECT_EQ(run_pass(kWalPass, "label: T\n", readings, "mils", 1),
            crlf(reading("0", "4294967295", "1.000000", kAttributes) +
                 reading("1", "4294967295", "3.000000", kAttributes)));
}

}  // namespace
}  // namespace g2x

namespace g2x {
namespace {

// A set's readings rendered in pieces give the bytes, messages and carried
// values of one pass: cuts fall between lines that carry values from
// earlier pieces, inside runs with lines left out, and in the lines before
// the first set number.
constexpr int kNoSet = 1000;  // a line without a set number

TEST(ThicknessPieces, PiecesOfEverySizeGiveTheBytesOfOnePass) {
  std::string readings = "index,status,set_no,Thick,timestamp\r\n";
  int line = 0;
  // Appends lines of one set. The line number runs on across calls, so the patterns of missing and
  // excluded fields do not line up with the sets.
  auto add = [&](int set, int count) {
    for (int k = 0; k < count; ++k, ++line) {
      const std::string status = line % 7 == 3 ? "X" : line % 11 == 0 ? "aXb" : "ok";
      readings += std::to_string(line + 1);
      readings += ',';
      readings += status;
      if (set != kNoSet) {
        readings += ',';
        readings += std::to_string(set);
        // Empty fields are skipped when a line is split, so a field can be missing only at the end
        // of the line. The thickness is absent when line % 5 is 2 and the timestamp is present
        // when it is 0, so a timestamp never slides into the thickness column.
        if (line % 5 != 2) {
          readings += ',';
          readings += std::to_string(line % 9);
          readings += ".25";
        }
        if (line % 5 == 0) {
          readings += ",2012-10-16 14:05:";
          readings += std::to_string(10 + line % 40);
        }
      }
      readings += "\r\n";
    }
  };
  // Sets 0 and 1 each come in two separate runs, so a pass must resume a set after lines of
  // others.
  add(kNoSet, 5);
  add(0, 20);
  add(1, 15);
  add(0, 25);
  add(-1, 6);
  add(2, 30);
  add(1, 10);
  const BatchTexts texts{"label: Thick\n", readings, ""};
  const Batch batch{texts, "B0001"};
  WorkPool pool(2, std::size_t{256} << 10);

  for (const ThicknessPass* pass : {&kCoatingPass, &kWalPass}) {
    const ReadingsIndex index = index_thickness_readings(*pass, texts);
    // Set 5 has no line at all, which checks that pieces leave the state as one pass does even
    // when nothing belongs to the set.
    for (std::int32_t set : {-1, 0, 1, 2, 5}) {
      // Document, console, timestamps and lookup are new for each run, so two runs can differ only
      // through the pieces and the state passed in. A null pieces pointer gives the one pass used
      // as reference.
      auto run = [&](const PieceWork* pieces, ReadingState* state, std::string* console_text) {
        Markup doc;
        platform::RecordingConsole console;
        Timestamps timestamps;
        ReadingsIndex::Lookup lookup;
        write_thickness_readings({doc, console, batch, set, true, pieces}, *pass, index, "microns",
                                 timestamps, lookup, state);
        *console_text = console.text();
        return std::string(doc.held());
      };
      const ReadingState start{41, "1350396300", 2.5f};
      ReadingState one_state = start;
      std::string one_console;
      const std::string one_pass = run(nullptr, &one_state, &one_console);
      // None of these sizes shares a factor with 5, so evenly spaced cuts drift through the
      // five-line pattern of missing fields.
      for (std::uint32_t piece_lines : {1u, 2u, 3u, 4u, 7u, 16u}) {
        SCOPED_TRACE(testing::Message() << pass->converter << " set " << set << ", pieces of "
                                        << piece_lines);
        const PieceWork pieces{.pool = &pool, .piece_lines = piece_lines};
        // Copied anew for each size, because a run changes the state it is given.
        ReadingState state = start;
        std::string console_text;
        EXPECT_EQ(run(&pieces, &state, &console_text), one_pass);
        EXPECT_EQ(console_text, one_console);
        // The state is compared as well as the text: a wrong carried value would otherwise show
        // only in the next set's pass.
        EXPECT_EQ(state.index, one_state.index);
        EXPECT_EQ(state.date, one_state.date);
        EXPECT_EQ(state.value, one_state.value);
      }
    }
  }
}

}  // namespace
}  // namespace g2x
