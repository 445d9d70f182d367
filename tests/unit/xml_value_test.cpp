/*
 * Checks the step that turns arbitrary bytes into an XML value in UTF-8. Examples pin exact
 * results, and a sweep over byte combinations checks the form of the output. plain_xml_length,
 * which tells how far a value can be copied unchanged, is held to what append_xml_value does with
 * single bytes.
 */
#include "writers/xml_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace g2x {
namespace {

std::string encoded(std::string_view value) {
  std::string out;
  append_xml_value(&out, value);
  return out;
}

TEST(XmlValue, KeepsTextAndMendsEveryOtherByte) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // A broken sequence is read byte by byte as Windows-1252: E2 82 without a third byte gives two
  // characters, written as C3 A2 and E2 80 9A.
  const std::vector<Case> cases = {
      {"plain 1.5 \t\r\x7f", "plain 1.5 \t\r\x7f"},
      {"a&b<c>d\ne", "a&amp;b&lt;c&gt;d\r\ne"},
      // Well-formed UTF-8 of XML characters stays: 2, 3 and 4 bytes.
      {"\xC2\xB5m \xC3\xA9t\xC3\xA9", "\xC2\xB5m \xC3\xA9t\xC3\xA9"},
      {"\xE2\x82\xAC \xEF\xBF\xBD \xF0\x9F\x98\x80", "\xE2\x82\xAC \xEF\xBF\xBD \xF0\x9F\x98\x80"},
      // Lone Windows-1252 bytes become their characters.
      {"\xB5m", "\xC2\xB5m"},
      {"caf\xE9", "caf\xC3\xA9"},
      {"\x80\x9F", "\xE2\x82\xAC\xC5\xB8"},
      {"\xFF", "\xC3\xBF"},
      // Unassigned Windows-1252 bytes and forbidden controls.
      {"\x81\x8D\x8F\x90\x9D", fffd + fffd + fffd + fffd + fffd},
      {"\x01\x08\x0B\x0C\x0E\x1F", fffd + fffd + fffd + fffd + fffd + fffd},
      {std::string("a\0b", 3), "a" + fffd + "b"},
      // Broken sequences: each byte on its own.
      {"\xC3", "\xC3\x83"},
      {"\xC3(", "\xC3\x83("},
      {"\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                      // overlong
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},      // surrogate
      {"\xEF\xBF\xBE", "\xC3\xAF\xC2\xBF\xC2\xBE"},          // U+FFFE
      {"\xF4\x90\x80\x80", "\xC3\xB4\xEF\xBF\xBD\xE2\x82\xAC\xE2\x82\xAC"},  // > U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoded(c.in), c.out) << c.in;
  }
}

TEST(XmlValue, EveryByteGivesValidUtf8WithoutForbiddenCharacters) {
  for (int first = 1; first < 256; ++first) {
    for (int second = 1; second < 256; second += 7) {
      // BF is a continuation byte, so some inputs, such as E2 86 BF, are whole characters and
      // others are broken. The array has no terminator, so its size is the input's length.
      const char in[] = {static_cast<char>(first), static_cast<char>(second), '\xBF'};
      const std::string out = encoded(std::string_view(in, sizeof in));
      for (std::size_t i = 0; i < out.size();) {
        const auto c = static_cast<unsigned char>(out[i]);
        ASSERT_TRUE(c >= 0x20 || c == '\t' || c == '\r' || c == '\n') << first << " " << second;
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // C0 and C1 could only start overlong forms, and leads above F4 would pass U+10FFFF.
        ASSERT_TRUE(c < 0x80 || (c >= 0xC2 && c <= 0xF4)) << first << " " << second;
        // Must hold before the loop below reads the rest of the character.
        ASSERT_LE(i + length, out.size());
        for (std::size_t k = 1; k < length; ++k) {
          ASSERT_EQ(static_cast<unsigned char>(out[i + k]) & 0xC0, 0x80) << first << " " << second;
        }
        i += length;
      }
    }
  }
}

TEST(XmlValue, PlainLengthStopsAtTheFirstByteThatIsNotCopied) {
  // Every byte value at places inside and across the eight-byte words.
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    // The encoder itself decides which bytes count as copied; a line feed does not, as it gains a
    // CR.
    const bool copied = encoded(byte) == byte;
    // Both ends of the first two words, and the end of the four-byte tail.
    for (std::size_t at : {0u, 7u, 8u, 15u, 19u}) {
      std::string value(20, 'a');
      value[at] = static_cast<char>(b);
      EXPECT_EQ(plain_xml_length(value), copied ? value.size() : at)
          << "byte " << b << " at " << at;
    }
  }
}

}  // namespace
}  // namespace g2x
