#include "writers/families.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "driver/usage.h"

namespace g2x {
namespace {

// The scripts take the document names from the usage text, which the help
// shows users: it must name every family's document, in converter order.
TEST(Families, TheUsageTextNamesEveryDocumentInConverterOrder) {
  const std::string usage(usage_text());
  const std::regex document_name(R"(download\.[a-z0-9]+\.xml)");
  std::vector<std::string> named;
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), document_name);
       it != std::sregex_iterator(); ++it) {
    named.push_back(it->str());
  }
  std::vector<std::string> table;
  for (const Family& family : families()) table.emplace_back(family.file_name);
  EXPECT_EQ(named, table);
}

}  // namespace
}  // namespace g2x
