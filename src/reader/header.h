// Looking up one value in a batch's header text.
#ifndef GAUGE2XML_READER_HEADER_H_
#define GAUGE2XML_READER_HEADER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace g2x {

/// Finds the first occurrence of `key` anywhere in `header`, then returns
/// the text after the next colon (leading blanks skipped) up to the line
/// end, cut at messages::kHeaderValueMax. An absent key or colon gives an
/// empty value.
std::string parse_header_data(std::string_view header, std::string_view key);

}  // namespace g2x

#endif  // GAUGE2XML_READER_HEADER_H_
