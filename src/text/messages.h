// The console's byte contract in one place: every format the program prints
// on standard output, the names and codes of the table lookups, and the
// limits of the buffers whose overflow they report. A converter's own codes
// are in the family table. README.md's "Console messages" section lists the
// same formats; a unit test keeps the two equal.
#ifndef GAUGE2XML_TEXT_MESSAGES_H_
#define GAUGE2XML_TEXT_MESSAGES_H_

#include <cstddef>
#include <string_view>

#include "platform/platform.h"

namespace g2x::messages {

// ---- formats (printf) --------------------------------------------------------

/// A text in brackets on a line of its own: the program path and folder
/// given, and each batch's statistics where the family echoes them. Written
/// with write_echo, as a statistics text may hold NUL bytes.
inline constexpr char kEcho[] = "[%s]\n";
/// What kEcho shows for a folder that was not given.
inline constexpr char kNoArgument[] = "(null)";
/// A folder or file whose size or listing could not be looked up:
/// name, code, the system's error number.
inline constexpr char kLookupError[] = "%s %d: FindFirstFile() error %d \n";
/// A batch file or document that cannot be opened: its path or file name
/// (the header's message carries the converter's name and code before it).
inline constexpr char kCannotOpenFile[] = "cannot open output file %.*s\n";
inline constexpr char kCannotOpenFileWithCode[] = "%s %d: cannot open output file %s\n";
/// A document that could not be written or replaced: its file name.
inline constexpr char kCannotWriteFile[] = "cannot write output file %.*s\n";
/// A batch file that could not be read to its end.
inline constexpr char kShortHeader[] = "did not read entire header\n";
inline constexpr char kShortReadings[] = "did not read entire readings\n";
inline constexpr char kShortStatistics[] = "did not read entire statistics\n";
/// A field as long as its buffer or longer: lookup name, code.
inline constexpr char kFieldTooLong[] = "%s %d: strlen(field) >= len\n";
/// A statistics line without a readable set or value: lookup name, code.
inline constexpr char kStatisticsRecordError[] = "%s %d: parse_statistics_record() error \n";
/// A readings line without a column's field: converter, code, column.
inline constexpr char kReadingsRecordError[] = "%.*s %d: parse_readings_record() error (%.*s)\n";
/// The set listing's messages: name, code.
inline constexpr char kNoSetColumn[] = "%s %d: set_no_field == -1\n";
inline constexpr char kNoValueColumn[] =
    "%s %d: value_no_field == -1 (this is expected on 1.00.xx Varnometer\n";
inline constexpr char kUnreadableSet[] = "%s %d: parse_statistics_record() error (set_no)\n";
inline constexpr char kUnreadableValue[] = "%s %d: parse_statistics_header() error (value_no)\n";
/// The empty line printed for each statistics line as the sets are listed.
inline constexpr char kSetListed[] = "\n";
/// A converter that ran out of memory on its own.
inline constexpr char kAllocationFailure[] = "malloc() failure\n";

/// Every format above, for the test that holds the README's table to them.
inline constexpr std::string_view kConsoleFormats[] = {
    kEcho,          kLookupError,     kCannotOpenFile,        kCannotOpenFileWithCode,
    kCannotWriteFile, kShortHeader,   kShortReadings,         kShortStatistics,
    kFieldTooLong,  kStatisticsRecordError, kReadingsRecordError, kNoSetColumn,
    kNoValueColumn, kUnreadableSet,   kUnreadableValue,       kSetListed,
    kAllocationFailure,
};

/// Writes `text` in kEcho's brackets, every byte as it is.
void write_echo(platform::Console& console, std::string_view text);

// ---- standard error --------------------------------------------------------------

/// The hint for a person who started the program without a folder or with
/// an option it does not know. Standard error is no part of the contract
/// above, but the hint is as fixed.
inline constexpr char kUsageHint[] =
    "usage: gauge2xml [options] <download folder>  (gauge2xml --help tells more)\n";

// ---- lookup names and codes ----------------------------------------------------

/// The statistics value lookup: a line whose set cannot be read, a set line
/// without the value.
inline constexpr char kStatisticsLookup[] = "parse_statistics_data";
inline constexpr int kUnreadableSetCode = 321;
inline constexpr int kMissingValueCode = 336;

/// A statistics or readings field too long for its buffer.
inline constexpr char kStatisticsRecord[] = "parse_statistics_record";
inline constexpr int kStatisticsFieldCode = 216;
inline constexpr char kReadingsRecord[] = "parse_readings_record";
inline constexpr int kReadingsFieldCode = 653;

/// The set listing of a statistics text.
inline constexpr char kSetsList[] = "get_sets_list";
inline constexpr int kNoSetColumnCode = 448;
inline constexpr int kNoValueColumnCode = 455;
inline constexpr int kUnreadableSetListCode = 466;
inline constexpr int kUnreadableValueCode = 474;

// ---- limits ---------------------------------------------------------------------

/// The buffer a table field is copied into.
inline constexpr std::size_t kFieldBufferSize = 1024;
/// The buffer of a set or value number in the set listing.
inline constexpr std::size_t kSetNumberSize = 10;
/// The longest header value a lookup returns; longer values are cut.
inline constexpr std::size_t kHeaderValueMax = 1023;
/// The longest PA2 value taken from the batch definition.
inline constexpr std::size_t kPa2ValueMax = 63;

}  // namespace g2x::messages

#endif  // GAUGE2XML_TEXT_MESSAGES_H_
