// README.md's "Console messages" section and the catalogue stay one list:
// a message the section shows that no format prints, or a format the
// section leaves out, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "text/messages.h"

namespace g2x {
namespace {

// The section, up to the next one.
std::string console_section() {
  std::ifstream in(std::string(G2X_SOURCE_DIR) + "/README.md", std::ios::binary);
  std::string section;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) {
      inside = line == "## Console messages";
    } else if (inside) {
      section += line + "\n";
    }
  }
  return section;
}

struct CodeSpan {
  std::string text;
  bool alternative;  // follows another span after a " / "
};

// The code spans of `text`, in order.
std::vector<CodeSpan> code_spans(std::string_view text) {
  std::vector<CodeSpan> spans;
  std::size_t after_last = 0;
  for (std::size_t open = text.find('`'); open != std::string_view::npos;) {
    const std::size_t close = text.find('`', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view between = text.substr(after_last, open - after_last);
    spans.push_back({std::string(text.substr(open + 1, close - open - 1)),
                     !spans.empty() && between == " / "});
    after_last = close + 1;
    open = text.find('`', after_last);
  }
  return spans;
}

// The messages of the table: in each row's first cell, the first code span
// and those that follow it after " / ".
std::vector<std::string> table_messages(const std::string& section) {
  std::vector<std::string> messages;
  std::size_t at = 0;
  for (std::size_t end; (end = section.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string_view row = std::string_view(section).substr(at, end - at);
    if (!row.starts_with("| `")) continue;
    const std::vector<CodeSpan> spans = code_spans(row.substr(0, row.find(" | ")));
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (i == 0 || spans[i].alternative) messages.push_back(spans[i].text);
    }
  }
  return messages;
}

// A format's line as the README shows it: no line end, no trailing blank.
std::string shown(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  return std::string(line);
}

// What a format prints, as a pattern: a number may stand as N, a text as
// anything.
std::regex format_pattern(std::string_view format) {
  const std::string line = shown(format);
  std::string pattern;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const std::string_view rest = std::string_view(line).substr(i);
    if (rest.starts_with("%.*s") || rest.starts_with("%s")) {
      pattern += ".+";
      i += rest[1] == '.' ? 3 : 1;
    } else if (rest.starts_with("%d")) {
      pattern += "(-?[0-9]+|N)";
      ++i;
    } else {
      if (std::string_view("\\^$.|?*+()[]{}").find(line[i]) != std::string_view::npos) {
        pattern += '\\';
      }
      pattern += line[i];
    }
  }
  return std::regex(pattern);
}

bool printed_by(const std::string& message, std::string_view format) {
  return std::regex_match(message, format_pattern(format));
}

TEST(ConsoleMessages, EveryMessageOfTheTableIsPrintedFromTheCatalogue) {
  const std::vector<std::string> messages = table_messages(console_section());
  ASSERT_FALSE(messages.empty()) << "README.md has no console message table";
  for (const std::string& message : messages) {
    EXPECT_TRUE(std::ranges::any_of(messages::kConsoleFormats, [&](std::string_view format) {
      return printed_by(message, format);
    })) << "no format prints: " << message;
  }
}

TEST(ConsoleMessages, EveryFormatOfTheCatalogueIsInTheSection) {
  const std::string section = console_section();
  const std::vector<CodeSpan> spans = code_spans(section);
  for (std::string_view format : messages::kConsoleFormats) {
    if (shown(format).empty()) {
      EXPECT_NE(section.find("\n| empty lines |"), std::string::npos) << "no row for empty lines";
      continue;
    }
    EXPECT_TRUE(std::ranges::any_of(spans, [&](const CodeSpan& span) {
      return printed_by(span.text, format);
    })) << "the section does not show: " << shown(format);
  }
  // The folder not given is shown as it is.
  platform::RecordingConsole no_folder;
  messages::write_echo(no_folder, messages::kNoArgument);
  EXPECT_TRUE(std::ranges::any_of(spans, [&](const CodeSpan& span) {
    return span.text == shown(no_folder.text());
  })) << "the section does not show: " << no_folder.text();
}

// A format matches any name and number; the lookups' own must be shown too.
TEST(ConsoleMessages, EveryLookupIsShownWithItsCodes) {
  struct Lookup {
    const char* name;
    int code;
  };
  const Lookup lookups[] = {
      {messages::kStatisticsLookup, messages::kUnreadableSetCode},
      {messages::kStatisticsLookup, messages::kMissingValueCode},
      {messages::kStatisticsRecord, messages::kStatisticsFieldCode},
      {messages::kReadingsRecord, messages::kReadingsFieldCode},
      {messages::kSetsList, messages::kNoSetColumnCode},
      {messages::kSetsList, messages::kNoValueColumnCode},
      {messages::kSetsList, messages::kUnreadableSetListCode},
      {messages::kSetsList, messages::kUnreadableValueCode},
  };
  const std::vector<CodeSpan> spans = code_spans(console_section());
  for (const Lookup& lookup : lookups) {
    const std::string shown_as = std::string(lookup.name) + " " + std::to_string(lookup.code) + ":";
    EXPECT_TRUE(std::ranges::any_of(spans, [&](const CodeSpan& span) {
      return span.text.starts_with(shown_as);
    })) << "the section does not show " << shown_as;
  }
}

}  // namespace
}  // namespace g2x
