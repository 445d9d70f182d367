/*
 * Renders the same three batches along two paths and expects equal document and console text. For
 * each case one writer renders them in a row and sets the expected results, while a second renders
 * only the first batch and is then copied twice. One copy renders the middle batch; the other is
 * only told to pass over it and then renders the last. The order matters because rendering changes
 * what a writer carries, so each middle batch gets new writers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render_batch.h"
#include "writers/families.h"

namespace g2x {
namespace {

// Returns a reference into what families() gives, so those elements must outlive the call. An
// unknown name is recorded as a failure that does not stop the test, since the function still has
// to return a family; families() must therefore not be empty.
const Family& family_named(std::string_view name) {
  for (const Family& family : families()) {
    if (family.codes.name == name) return family;
  }
  ADD_FAILURE() << "no family " << name;
  return families()[0];
}

constexpr const char* kTwoSets = "set_no,value_no,count\n0,0,1\n1,0,1\n";
// Only the column row, so a batch can have reading lines while its statistics list no sets.
constexpr const char* kNoSets = "set_no,value_no,count\n";

// The line must bring its own line end, as nothing is put between copies. Zero times gives an
// empty text. 3000 copies of "1\r\n" put 9000 bytes between the line that gives the values and the
// end of the readings.
std::string repeated(std::string_view line, int times) {
  std::string text;
  for (int k = 0; k < times; ++k) text += line;
  return text;
}

// Batches A, B and C of one family in a row. A copy of the writer after A
// renders B as the writer does in B's turn, and a copy passed over B
// without writing it renders C as one pass does: what carries over is
// worked out from B's input, however far back its last line takes a value
// from.
TEST(CarriedWriters, WhatABatchCarriesOverIsWorkedOutFromItsInput) {
  struct Case {
    const char* family;
    BatchTexts first;                                      // A
    std::vector<std::pair<const char*, BatchTexts>> later;  // each a B
    // Its lines are cut short on purpose: if they gave every value, a wrong carry-over from B
    // would not show in C's output.
    BatchTexts last;                                       // C
  };
  const std::string coating = "probeType: HB\nunits: microns\nlabel: thick\ngageSN: 7\n";
  // Fields go by column position, so a line can only be cut short from its end: "0,4" gives set 0
  // and index 4 and leaves out time, value and status. Cases that need the index or the time
  // missing move that column to the end of their own column row.
  const std::string thick = "set_no,index,timestamp,thick,status\r\n";
  const std::string wal = "probeType: WAL-M\nunits: mils\nlabel: thick\ngageSN: 9\n";
  const std::string env = "probeType: ENV\nunits: F\ngageSN: 8\n";
  const std::string env_columns = "set_no,index,timestamp,Ta,Ts,RH,Td,Ts-Td\n";
  const std::string layers =
      "probeType: 381-C\nunits: microns,mils\nlabel: L1,L2\nvalues_per_reading: 2\ngageSN: 10\n";
  const std::string layer_columns = "set_no,index,timestamp,L1,L2,status\n";
  const std::vector<Case> cases = {
      {"process4172",
       {coating, thick + "0,1,2026-02-10 08:04:02,25.4,ok\r\n1,2,2026-02-10 08:04:09,50.8,ok\r\n",
        kTwoSets},
       {{"lines that give every value",
         {coating, thick + "0,7,2026-02-11 09:00:00,12.7,ok\r\n1\r\n", kTwoSets}},
        {"no sets", {coating, thick + "0\r\n", kNoSets}},
        {"a first line short of its value",
         {coating, thick + "0,4\r\n1,5,2026-02-11 09:00:00,1,ok\r\n", kTwoSets}},
        {"a first line short of its time",
         {coating, "set_no,index,thick,status,timestamp\r\n0,4,12.7,ok\r\n", kTwoSets}},
        {"a first line short of its index",
         {coating, "set_no,timestamp,thick,status,index\r\n0,2026-02-11 09:00:00,12.7,ok\r\n",
          kTwoSets}},
        {"the first PA2 batch",
         {coating + "batch_defn: PA2_data<PA2MAX>25.4<PA2MIN>12.7<\n",
          thick + "0,7,2026-02-11 09:00:00,12.7,ok\r\n", kTwoSets}},
        {"values given only far before the last line",
         {coating, thick + "0,7,2026-02-11 09:00:00,12.7,ok\r\n" + repeated("1\r\n", 3000),
          kTwoSets}}},
       // a PA2 batch: its block is written unless B's was
       {coating + "batch_defn: PA2_data<PA2MAX>5<PA2MIN>1<\n", thick + "0\r\n1,9\r\n", kTwoSets}},
      {"processWAL",
       {wal, thick + "0,1,1970-01-01 00:00:00,7,ok\n1,2,1970-01-01 00:00:01,1.5,ok\n", kTwoSets},
       {{"lines that give every value", {wal, thick + "0,3,1970-01-01 00:00:09,2,ok\n", kTwoSets}},
        {"a first line short of its index",
         {wal, "set_no,timestamp,thick,status,index\n0,1970-01-01 00:00:01,1.5,ok\n", kTwoSets}},
        {"a first line short of its value",
         {wal, thick + "0,3\n1,4,1970-01-01 00:00:09,2,ok\n", kTwoSets}},
        // set 0's index fields give no index to later lines
        {"an index given by set 1 only, far before",
         {wal, thick + "1,5,1970-01-01 00:00:09,2,ok\n" +
                   repeated("0,9,1970-01-01 00:00:01,1.5,ok\n", 400),
          kTwoSets}},
        {"a set number given only far before",
         {wal, "index,timestamp,thick,status,set_no\n5,1970-01-01 00:00:09,2,ok,1\n" +
                   repeated("6,1970-01-01 00:00:02,3,ok\n", 400),
          kTwoSets}}},
       {wal, thick + "0,5\n1\n", kTwoSets}},
      {"processENV",
       {env, env_columns + "1,1,1970-01-01 00:00:10,212,32,40.5,50,9\n",
        "set_no,value_no,count\n1,0,1\n"},
       {{"lines that give every value",
         {env, env_columns + "0,2,1970-01-01 00:00:20,100,50,30,40,2\n1,3\n", kTwoSets}},
        {"no sets", {env, env_columns + "0,2\n", kNoSets}},
        {"a first line short of its values",
         {env, env_columns + "0,2,1970-01-01 00:00:20\n", kTwoSets}},
        {"a first line short of its set",
         {env,
          "index,timestamp,Ta,Ts,RH,Td,Ts-Td,set_no\n2,1970-01-01 00:00:20,1,2,3,4,5\n"
          "3,1970-01-01 00:00:21,1,2,3,4,5,1\n",
          kTwoSets}},
        {"a set and values given only far before",
         {env,
          "index,timestamp,Ta,Ts,RH,Td,Ts-Td,set_no\n2,1970-01-01 00:00:20,1,2,3,4,5,1\n" +
              repeated("3,1970-01-01 00:00:21\n", 300),
          kTwoSets}}},
       {env, env_columns + "0\n1,5,1970-01-01 00:00:30,1\n", kTwoSets}},
      {"process381",
       {layers, layer_columns + "0,3,1970-01-01 00:00:02,25.4,2,ok\n", kTwoSets},
       {{"lines that give every value",
         {layers, layer_columns + "0,4,1970-01-01 00:00:05,1,2,ok\n", kTwoSets}},
        {"no sets", {layers, layer_columns + "0,4\n", kNoSets}},
        {"lines short of their time and values",
         {layers, layer_columns + "0,4,1970-01-01 00:00:05,1,2,ok\n0,5\n0\n", kTwoSets}},
        {"no readings", {layers, layer_columns, kTwoSets}},
        {"a time and values given only far before the last line",
         {layers, layer_columns + "0,4,1970-01-01 00:00:05,1,2,ok\n" + repeated("0,5\n", 400),
          kTwoSets}}},
       {layers, layer_columns + "0\n0,8\n", kTwoSets}},
  };
  for (const Case& c : cases) {
    const Family& family = family_named(c.family);
    for (const auto& [what, b] : c.later) {
      SCOPED_TRACE(testing::Message() << c.family << ", " << what);
      // The reference: B and then C must go through this same writer, or C would not see what B
      // leaves.
      std::unique_ptr<SetWriter> one_pass = family.make_writer(family);
      render_batch(*one_pass, c.first);
      const RenderedBatch b_in_turn = render_batch(*one_pass, b);
      const RenderedBatch c_in_turn = render_batch(*one_pass, c.last);

      std::unique_ptr<SetWriter> writer = family.make_writer(family);
      // Rendered only for what it leaves in the writer; its output is not compared.
      render_batch(*writer, c.first);
      // The copy lives only for this statement. B's rendering must leave the writer itself as it
      // stood after A, because the next copy is taken from it too.
      const RenderedBatch b_ahead = render_batch(*writer->copy_carried(), b);
      EXPECT_EQ(b_ahead.doc, b_in_turn.doc);
      EXPECT_EQ(b_ahead.console, b_in_turn.console);
      std::unique_ptr<SetWriter> passed = writer->copy_carried();
      // This copy never renders B, so C can only match if passing over B's texts updates the
      // carried values just as rendering would.
      passed->pass_over(b);
      const RenderedBatch c_after = render_batch(*passed, c.last);
      EXPECT_EQ(c_after.doc, c_in_turn.doc);
      // Checked apart from the document, as a wrong carry-over could change the messages alone.
      EXPECT_EQ(c_after.console, c_in_turn.console);
    }
  }
}

}  // namespace
}  // namespace g2x
