// How an input value becomes document text.
#ifndef GAUGE2XML_WRITERS_XML_VALUE_H_
#define GAUGE2XML_WRITERS_XML_VALUE_H_

#include <string>
#include <string_view>

namespace g2x {

/// Appends `value` as document text: & < > escaped, a line feed stored as
/// CR LF, well-formed UTF-8 of an XML character kept as it is, any other
/// byte read as Windows-1252 and written as UTF-8. Control bytes that XML
/// forbids and bytes Windows-1252 leaves unassigned become U+FFFD, so every
/// value gives well-formed XML. ASCII text other than those controls passes
/// unchanged.
void append_xml_value(std::string* out, std::string_view value);

/// How many leading bytes of `value` append_xml_value copies as they stand.
std::size_t plain_xml_length(std::string_view value);

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_XML_VALUE_H_
