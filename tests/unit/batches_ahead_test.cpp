#include "writers/batches_ahead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "render_batch.h"
#include "reader/batch_source.h"
#include "writers/families.h"
#include "writers/set_elements.h"

namespace g2x {
namespace {

const Family& family_named(std::string_view name) {
  for (const Family& family : families()) {
    if (family.codes.name == name) return family;
  }
  ADD_FAILURE() << "no family " << name;
  return families()[0];
}

constexpr const char* kTwoSets = "set_no,value_no,count\n0,0,1\n1,0,1\n";
constexpr const char* kNoSets = "set_no,value_no,count\n";

// Batches A, B and C of one family in a row, B rendered ahead of its turn:
// where it stands, its bytes and console are those of its turn, and C,
// which takes values carried in, is written as one pass writes it. A batch
// whose bytes depend on what A leaves must not stand.
TEST(BatchesAhead, ABatchStandsAheadOfItsTurnOnlyWhereItReadsNothingCarriedIn) {
  struct Later {
    const char* what;
    BatchTexts texts;
    bool stands;
  };
  struct Case {
    const char* family;
    BatchTexts first;          // A
    std::vector<Later> later;  // each a B
    BatchTexts last;           // C
  };
  const std::string coating = "probeType: HB\nunits: microns\nlabel: thick\ngageSN: 7\n";
  const std::string thick = "set_no,index,timestamp,thick,status\r\n";
  const std::string wal = "probeType: WAL-M\nunits: mils\nlabel: thick\ngageSN: 9\n";
  const std::string env = "probeType: ENV\nunits: F\ngageSN: 8\n";
  const std::string env_columns = "set_no,index,timestamp,Ta,Ts,RH,Td,Ts-Td\n";
  const std::vector<Case> cases = {
      {"process4172",
       {coating, thick + "0,1,2026-02-10 08:04:02,25.4,ok\r\n1,2,2026-02-10 08:04:09,50.8,ok\r\n",
        kTwoSets},
       {{"lines that give every value",
         {coating, thick + "0,7,2026-02-11 09:00:00,12.7,ok\r\n1\r\n", kTwoSets},
         true},
        {"no sets", {coating, thick + "0\r\n", kNoSets}, true},
        {"a first line short of its value",
         {coating, thick + "0,4\r\n1,5,2026-02-11 09:00:00,1,ok\r\n", kTwoSets},
         false},
        {"a first line short of its time",
         {coating, "set_no,index,thick,status,timestamp\r\n0,4,12.7,ok\r\n", kTwoSets},
         false},
        {"a first line short of its index",
         {coating, "set_no,timestamp,thick,status,index\r\n0,2026-02-11 09:00:00,12.7,ok\r\n",
          kTwoSets},
         false},
        {"the first PA2 batch",
         {coating + "batch_defn: PA2_data<PA2MAX>25.4<PA2MIN>12.7<\n",
          thick + "0,7,2026-02-11 09:00:00,12.7,ok\r\n", kTwoSets},
         false}},
       {coating, thick + "0\r\n1,9\r\n", kTwoSets}},
      {"processWAL",
       {wal, thick + "0,1,1970-01-01 00:00:00,7,ok\n1,2,1970-01-01 00:00:01,1.5,ok\n", kTwoSets},
       {{"lines that give every value",
         {wal, thick + "0,3,1970-01-01 00:00:09,2,ok\n", kTwoSets},
         true},
        // each pass numbers from zero, whatever came before
        {"a first line short of its index",
         {wal, "set_no,timestamp,thick,status,index\n0,1970-01-01 00:00:01,1.5,ok\n", kTwoSets},
         true},
        {"a first line short of its value",
         {wal, thick + "0,3\n1,4,1970-01-01 00:00:09,2,ok\n", kTwoSets},
         false}},
       {wal, thick + "0,5\n1\n", kTwoSets}},
      {"processENV",
       {env, env_columns + "1,1,1970-01-01 00:00:10,212,32,40.5,50,9\n",
        "set_no,value_no,count\n1,0,1\n"},
       {{"lines that give every value",
         {env, env_columns + "0,2,1970-01-01 00:00:20,100,50,30,40,2\n1,3\n", kTwoSets},
         true},
        {"no sets", {env, env_columns + "0,2\n", kNoSets}, true},
        {"a first line short of its values",
         {env, env_columns + "0,2,1970-01-01 00:00:20\n", kTwoSets},
         false},
        // the lines before the first set number belong to the set carried in
        {"a first line short of its set",
         {env,
          "index,timestamp,Ta,Ts,RH,Td,Ts-Td,set_no\n2,1970-01-01 00:00:20,1,2,3,4,5\n"
          "3,1970-01-01 00:00:21,1,2,3,4,5,1\n",
          kTwoSets},
         false}},
       {env, env_columns + "0\n1,5,1970-01-01 00:00:30,1\n", kTwoSets}}
  };
  for (const Case& c : cases) {
    const Family& family = family_named(c.family);
    for (const Later& b : c.later) {
      SCOPED_TRACE(testing::Message() << c.family << ", " << b.what);
      std::unique_ptr<SetWriter> one_pass = family.make_writer(family);
      render_batch(*one_pass, c.first);
      const RenderedBatch b_in_turn = render_batch(*one_pass, b.texts);
      const RenderedBatch c_in_turn = render_batch(*one_pass, c.last);

      std::unique_ptr<SetWriter> writer = family.make_writer(family);
      render_batch(*writer, c.first);
      std::unique_ptr<SetWriter> ahead = writer->start_ahead();
      ASSERT_NE(ahead, nullptr);
      const RenderedBatch b_ahead = render_batch(*ahead, b.texts);
      ASSERT_EQ(ahead->stood_ahead(), b.stands);
      if (!b.stands) continue;
      EXPECT_EQ(b_ahead.doc, b_in_turn.doc);
      EXPECT_EQ(b_ahead.console, b_in_turn.console);
      writer->carry_on_from(*ahead);
      const RenderedBatch c_after = render_batch(*writer, c.last);
      EXPECT_EQ(c_after.doc, c_in_turn.doc);
      EXPECT_EQ(c_after.console, c_in_turn.console);
    }
  }
}

// Renders a batch element, with `padding` more bytes of document and
// console, unless told to fail; it stands ahead as told.
class NamingWriter : public SetWriter {
 public:
  NamingWriter(bool stands, bool throws, std::size_t doc_padding, std::size_t console_padding)
      : stands_(stands), throws_(throws), doc_padding_(doc_padding),
        console_padding_(console_padding) {}
  void begin_batch(const Batch&) override {}
  void write_set(const SetJob& job) override {
    if (throws_) throw std::runtime_error("render failed");
    job.console.write("set\n");
    job.console.write(std::string(console_padding_, ' '));
    job.doc.text("<batch/>\n");
    job.doc.text(std::string(doc_padding_, ' '));
  }
  bool stood_ahead() const override { return stands_; }

 private:
  bool stands_;
  bool throws_;
  std::size_t doc_padding_;
  std::size_t console_padding_;
};

// Counts what renderings ahead hold under a budget of its own; loads
// nothing.
class BudgetOnly : public BatchSource {
 public:
  explicit BudgetOnly(std::size_t budget) : keeper(1, budget), budget_bytes(budget) {}
  HeldFolder load_batch_texts(const platform::Path&, const platform::Path&) override {
    return {};
  }
  std::optional<std::uint64_t> folder_size(const platform::Path&,
                                           const platform::Path&) override {
    return std::nullopt;
  }
  std::optional<MemoryReservation> try_hold(std::size_t bytes) noexcept override {
    return keeper.try_reserve(bytes);
  }
  // Whether all of the budget is free.
  bool all_free() { return keeper.try_reserve(budget_bytes).has_value(); }

  TurnKeeper keeper;
  const std::size_t budget_bytes;
};

// A rendering that does not stand, fails, would hold too much or does not
// fit the budget leaves the batch to its turn; either way the folder's
// load, and the memory counted for what stood, are let go once no one
// renders it, so that a job left queued holds nothing of the run.
TEST(BatchesAhead, ARenderingThatCannotStandLeavesTheBatchToItsTurnAndHoldsNothing) {
  const RenderBatch render_sets = [](platform::Console& console, Markup& doc, SetWriter& writer,
                                     const Batch& batch) {
    const std::vector<std::int32_t> sets = list_batch_sets(console, batch.texts.statistics);
    for (std::int32_t set : sets) writer.write_set({doc, console, batch, set, false, nullptr});
  };
  auto load = std::make_shared<FolderLoad>();
  load->texts = {"", "", kTwoSets};
  struct Case {
    bool stands;
    bool throws;
    std::size_t doc_padding = 0;
    std::size_t console_padding = 0;
    std::size_t budget = 1 << 20;
    bool stood;
  };
  const Case cases[] = {
      {.stands = true, .throws = false, .stood = true},
      {.stands = false, .throws = false, .stood = false},
      {.stands = true, .throws = true, .stood = false},
      {.stands = true, .throws = false, .doc_padding = BatchAhead::kMostBytes / 4, .stood = true},
      {.stands = true, .throws = false, .doc_padding = BatchAhead::kMostBytes, .stood = false},
      {.stands = true, .throws = false, .console_padding = BatchAhead::kMostConsoleText,
       .stood = false},
      {.stands = true, .throws = false, .budget = 10, .stood = false},
  };
  for (const Case& c : cases) {
    BudgetOnly source(c.budget);
    BatchAhead batch(load, "B",
                     std::make_unique<NamingWriter>(c.stands, c.throws, c.doc_padding,
                                                    c.console_padding),
                     &render_sets, Markup(), source);
    batch.run();
    EXPECT_EQ(load.use_count(), 1);
    EXPECT_EQ(source.all_free(), !c.stood);
    EXPECT_EQ(batch.wait_stood(), c.stood);
    EXPECT_TRUE(source.all_free());
    EXPECT_EQ(batch.bytes().size(), c.stood ? 2 * (10 + c.doc_padding) : 0);
    EXPECT_EQ(batch.console_text().ends_with("set\n" + std::string(c.console_padding, ' ')),
              c.stood);
  }
  // Taken in its turn before a worker came to it: the worker's job then
  // renders nothing.
  BudgetOnly source(1 << 20);
  BatchAhead batch(load, "B", std::make_unique<NamingWriter>(true, false, 0, 0), &render_sets,
                   Markup(), source);
  EXPECT_FALSE(batch.wait_stood());
  EXPECT_EQ(load.use_count(), 1);
  batch.run();
  EXPECT_EQ(batch.bytes(), "");
  EXPECT_EQ(batch.console_text(), "");
}

}  // namespace
}  // namespace g2x
