// Looking up one value in a batch's header text.
#ifndef GAUGE2XML_READER_HEADER_H_
#define GAUGE2XML_READER_HEADER_H_

#include <cstddef>
#include <string>

namespace g2x {

/// Longest value a lookup returns; longer values are cut.
constexpr std::size_t kFieldMax = 1023;

/// Finds the first occurrence of `key` anywhere in `header`, then returns in
/// *buffer the text after the next colon (leading blanks skipped) up to the
/// line end. An absent key or colon gives an empty value. Returns 0, or -1
/// (with a message) when an argument is missing.
int parse_header_data(std::string* buffer, const char* header, const char* key);

}  // namespace g2x

#endif  // GAUGE2XML_READER_HEADER_H_
