#include "writers/markup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace g2x {
namespace {

// Every kind of write, as one document holds them.
void write_sample(Markup& doc) {
  doc.text("<a>\n<b>x</b>\n");
  doc.line("<c>");
  doc.element("v", "1 < 2 & \xB5\n");
  doc.value("plain");
  doc.number(-42);
  doc.fixed(2.5f);
  doc.stored("<raw>\r\n");
}

const std::string kSample =
    "<a>\r\n<b>x</b>\r\n<c>\r\n<v>1 &lt; 2 &amp; \xC2\xB5\r\n</v>\r\n"
    "plain-422.500000<raw>\r\n";

TEST(Markup, HeldBytesAreTheDocumentBytes) {
  Markup doc;
  write_sample(doc);
  EXPECT_EQ(doc.held(), kSample);
  doc.release();
  EXPECT_EQ(doc.held_size(), 0u);
  write_sample(doc);
  EXPECT_EQ(doc.held(), kSample);
}

TEST(Markup, AFileGetsTheSameBytesAcrossFlushes) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::string expected;
  {
    Markup doc(file);
    // Enough to pass the flush threshold several times, with a large
    // stored block in between.
    for (int i = 0; i < 60000; ++i) {
      write_sample(doc);
      expected += kSample;
      if (i == 30000) {
        const std::string block(3 << 20, 'b');
        doc.stored(block);
        expected += block;
      }
    }
    EXPECT_TRUE(doc.flush());
  }
  std::string written(expected.size() + 1, '\0');
  std::rewind(file);
  written.resize(std::fread(written.data(), 1, written.size(), file));
  std::fclose(file);
  EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace g2x
