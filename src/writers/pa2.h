// The PA2 summary block of a coating-thickness document and the pass that
// moves it behind the gauge elements once the document is finished.
#ifndef GAUGE2XML_WRITERS_PA2_H_
#define GAUGE2XML_WRITERS_PA2_H_

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "writers/document_frame.h"
#include "writers/markup.h"

namespace g2x {

/// The value that follows `tag` in the batch definition, up to the next "<"
/// and at most 63 characters; empty when the tag or a later "<" is absent.
std::string parse_pa2(std::string_view batch_defn, std::string_view tag);

/// Writes the PA2_data block from the batch's "batch_defn" header value,
/// PA2MAX and PA2MIN converted to mils from `units`.
void write_pa2_block(Markup& doc, std::string_view header, std::string_view units);

/// The PA2 pass, done on a closed document whose family's entry names it:
/// moves its PA2 block (from "<PA2_data>" to "</PA2_data>") to directly
/// behind "</total_readings>" and the white space that follows it, unless
/// a marker is missing or the block is there already. The text ends at its
/// first NUL byte and keeps its size; the file is rewritten in place with
/// bounded memory.
/// `block_written`: whether the run wrote a PA2 block; without one the
/// document cannot change, so it is looked up and opened as always but not
/// searched. A failed lookup is reported and the document still counts as
/// done; a read or write that fails midway leaves it broken.
FinishStep relocate_pa2_block(platform::Console& console, std::string_view converter,
                              platform::DocumentFile& closed_file, int code,
                              bool block_written);

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_PA2_H_
