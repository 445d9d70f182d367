#include "support/references.h"
#include "writers/pa2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "both_file_systems.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "reader/batch_folders.h"
#include "writers/markup.h"
#include "test_support.h"

namespace g2x {
namespace {

TEST(ParsePa2, TakesTheValueUpToTheNextTag) {
  struct Case {
    const char* defn;
    const char* tag;
    std::string value;
  };
  const std::string long_value(70, '7');
  const std::string defn_long = "<PA2MAX>" + long_value + "<";
  const std::string defn_63 = "<PA2MAX>" + long_value.substr(0, 63) + "<";
  const std::vector<Case> cases = {
      {"PA2_data<PA2MAX>12.5<PA2MIN>3<", "<PA2MAX>", "12.5"},
      {"PA2_data<PA2MAX>12.5<PA2MIN>3<", "<PA2MIN>", "3"},
      {"PA2_data<PA2MAX>12.5<PA2MIN>3<", "<PA2READ>", ""},  // tag absent
      {"<PA2READ>9", "<PA2READ>", ""},                        // no "<" behind
      {"<PA2SPOTS><PA2READ>4<", "<PA2SPOTS>", ""},            // empty value
      {"<pa2max>1<PA2MAX>2<", "<PA2MAX>", "2"},               // case-sensitive
      {"<PA2READ>a b & c><", "<PA2READ>", "a b & c>"},        // taken as it stands
      {defn_63.c_str(), "<PA2MAX>", long_value.substr(0, 63)},
      {defn_long.c_str(), "<PA2MAX>", long_value.substr(0, 63)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_pa2(c.defn, c.tag), c.value) << c.defn << " / " << c.tag;
  }
}

TEST(WritePa2Block, ConvertsThicknessesAndWritesTheRestAsItStands) {
  struct Case {
    const char* header;
    const char* units;
    std::string block;
  };
  const std::vector<Case> cases = {
      {"units: microns\nbatch_defn: PA2_data<PA2MAX>25.4<PA2MIN>254"
       "<PA2PMAX>25.4<PA2PMIN>1 & 2<PA2SPOTS>5<PA2READ>x<y<\n",
       "microns",
       "<PA2_data>\n<PA2MAX>1.000000</PA2MAX>\n<PA2MIN>10.000000</PA2MIN>\n"
       "<PA2PMAX>25.4</PA2PMAX>\n<PA2PMIN>1 &amp; 2</PA2PMIN>\n"
       "<PA2SPOTS>5</PA2SPOTS>\n<PA2READ>x</PA2READ>\n</PA2_data>\n"},
      // "mils" still rewrites in "%f" form; an absent tag gives an empty
      // element, PA2MAX and PA2MIN read as 0.
      {"units: mils\nbatch_defn: PA2_data<PA2MIN>3<PA2SPOTS>2<\n", "mils",
       "<PA2_data>\n<PA2MAX>0.000000</PA2MAX>\n<PA2MIN>3.000000</PA2MIN>\n"
       "<PA2PMAX></PA2PMAX>\n<PA2PMIN></PA2PMIN>\n"
       "<PA2SPOTS>2</PA2SPOTS>\n<PA2READ></PA2READ>\n</PA2_data>\n"},
  };
  for (const Case& c : cases) {
    Markup doc;
    write_pa2_block(doc, c.header, c.units);
    EXPECT_EQ(doc.held(), crlf(c.block)) << c.header;
  }
}

TEST(MovePa2Block, MovesTheBlockBehindTheGaugeElementsKeepingTheSize) {
  const std::string head =
      "<download>\r\n<gage_sn>1</gage_sn>\r\n<total_readings>0</total_readings>\r\n";
  const std::string batch = "<batch>\r\n<PA2>no</PA2>\r\n</batch>\r\n";
  const std::string block = "<PA2_data>\r\n<PA2MAX>1</PA2MAX>\r\n</PA2_data>";
  std::string text = head + batch + block + "\r\n<batch>\r\n</batch>\r\n</download>\r\n";
  const std::size_t size = text.size();

  ASSERT_TRUE(move_pa2_block(&text));
  // The line break that followed the block stays behind as an empty line.
  EXPECT_EQ(text, head + block + batch + "\r\n<batch>\r\n</batch>\r\n</download>\r\n");
  EXPECT_EQ(text.size(), size);

  // A second pass finds the block in place.
  const std::string moved = text;
  EXPECT_FALSE(move_pa2_block(&text));
  EXPECT_EQ(text, moved);
}

TEST(MovePa2Block, LeavesTextsWithoutAMovableBlockAlone) {
  const std::vector<std::string> texts = {
      // no PA2 block
      "<total_readings>0</total_readings>\n<batch>\n</batch>\n</download>\n",
      // no gauge elements
      "<download>\n<PA2_data>\n</PA2_data>\n</download>\n",
      // the first "<PA2_data>" stands before the insertion point
      "<PA2_data><total_readings>0</total_readings>\n<batch>\n</batch>\n"
      "<PA2_data>\n</PA2_data>\n",
      // no closing tag
      "<total_readings>0</total_readings>\n<batch>\n</batch>\n<PA2_data>\n",
      // markers behind a NUL byte do not count
      std::string("<total_readings>0</total_readings>\n<batch>\n</batch>\n") +
          '\0' + "<PA2_data>\n</PA2_data>\n",
      // only white space between the gauge elements and the block
      "<total_readings>0</total_readings>\r\n \t\v\f<PA2_data>\n</PA2_data>\n",
  };
  for (const std::string& original : texts) {
    std::string text = original;
    EXPECT_FALSE(move_pa2_block(&text)) << original;
    EXPECT_EQ(text, original);
  }
}

// The file pass reads and moves the document in pieces: markers that
// straddle two pieces, regions of several pieces, or markers behind a NUL
// byte must give what the in-memory move gives.
using RelocatePa2Block = OnBothFileSystems;
INSTANTIATE_TEST_SUITE_P(Both, RelocatePa2Block, kBothFileSystems, file_system_name);

TEST_P(RelocatePa2Block, RewritesTheFileAsTheTextMoveDoes) {
  const std::string piece_edge(65536, 'x');
  const std::string head = "<download>\r\n<total_readings>0</total_readings>\r\n";
  const std::string block = "<PA2_data>\r\n<PA2MAX>1</PA2MAX>\r\n</PA2_data>\r\n";
  std::vector<std::string> documents;
  for (std::size_t shift : {0u, 3u, 9u, 15u}) {
    // "<PA2_data>" and "</PA2_data>" straddle the first piece's end.
    std::string batches = "<batch>" + piece_edge.substr(0, 65536 - head.size() - 7 - shift) +
                          "</batch>";
    documents.push_back(head + batches + block + "</download>\r\n");
    documents.push_back(head + "<batch></batch>" + std::string(70000, 'y') + block);
  }
  documents.push_back(head + "<batch>" + std::string(1, '\0') + "</batch>" + block);
  // The move shifts the batches in 1 MiB pieces: one piece and a bit, and
  // several pieces.
  for (std::size_t length : {(1u << 20) + 17u, (3u << 20) - 5u}) {
    documents.push_back(head + "<batch>" + std::string(length, 'z') + "</batch>" + block +
                        "</download>\r\n");
  }

  for (const std::string& original : documents) {
    platform::OpenedDocument opened = folder().files().open_document(folder().path(""), "d.xml");
    ASSERT_NE(opened.file, nullptr);
    ASSERT_TRUE(opened.file->append(original) && opened.file->close());

    platform::RecordingConsole console;
    EXPECT_EQ(relocate_pa2_block(console, "test", *opened.file, 1, true), FinishStep::kDone);
    EXPECT_EQ(console.text(), "");
    ASSERT_TRUE(opened.file->commit());

    std::string expected = original;
    move_pa2_block(&expected);
    EXPECT_TRUE(folder().file_bytes("d.xml") == expected)
        << "document of " << original.size() << " bytes";
  }
}

}  // namespace
}  // namespace g2x
