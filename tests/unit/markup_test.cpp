#include "writers/markup.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_file_system.h"
#include "test_support.h"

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
  platform::MemoryFileSystem files;
  platform::OpenedDocument opened = files.open_document(memory_path("out"), "d.xml");
  ASSERT_NE(opened.file, nullptr);
  std::string expected;
  {
    Markup doc(opened.file.get());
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
  ASSERT_TRUE(opened.file->close() && opened.file->commit());
  EXPECT_TRUE(files.file_bytes(memory_path("out/d.xml")) == expected);
}

// A file whose first write is lost and whose later writes succeed, as a
// disk that was full for a moment.
class LosesFirstWrite : public platform::WritableFile {
 public:
  bool append(std::string_view bytes) override {
    if (writes_++ == 0) return false;
    bytes_.append(bytes);
    return true;
  }

 private:
  int writes_ = 0;
  std::string bytes_;
};

TEST(Markup, ALostWriteIsNotHiddenByLaterOnes) {
  LosesFirstWrite file;
  Markup doc(&file);
  write_sample(doc);
  EXPECT_FALSE(doc.flush());
  doc.text("<x/>");
  EXPECT_FALSE(doc.flush());
}

}  // namespace
}  // namespace g2x
