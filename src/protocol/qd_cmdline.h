// Command lines typed as text ("set_time @now", "5.get_version2 1|3"), the
// address text of the connection panel, and the one-line description of a
// query that accompanies it into the logs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/qd_data.h"

namespace qd {

// An argument of a command line that cannot go into its field of the
// command's request format: text that is not a number, a number too large
// for 64 bits, or a value outside the field's range. The message names the
// command, the argument's position (from 1) and the argument, cut for display.
class ArgumentError : public ConvertError {
public:
    ArgumentError(int index, const std::string& message) : ConvertError(message), index_(index) {}
    int Index() const { return index_; }

private:
    int index_;
};

struct TCommandLine {
    std::optional<int> address;  // from an "address." prefix; otherwise the configured one
    std::string name;            // as typed, a leading "!" included
    TQDDataArray args;
    TQDDataArray tags;
};

// Syntax: [address.]name [arguments][|tags]
//   - everything after the first "|" is the tag text;
//   - the name ends at the first blank; the address before its first "." is
//     decimal (possibly negative) or hexadecimal after "$";
//   - arguments and tags are items separated by commas and blanks (a run of
//     blanks counts once, ",," gives an empty item, "..." keeps commas and
//     blanks and loses its quotes);
//   - "@now" / "@dd-mm-yy_hh:mm:ss": device time in Value, Text kept;
//     "&now" / "&dd-mm-yy": device date in Value, Text kept;
//     an integer (decimal or "$" hex, 64-bit): Value, Text cleared;
//     an empty item (",,"): Value 0;
//     anything else: Text, Value 0.
// When the name is a known command, every argument that meets a field of
// its request format must fit that field: a non-number or a number too
// large for 64 bits is refused, and so is a value outside the field's
// unsigned range (a negative decimal fits when it fits the field as a
// signed number: -1 in a byte field is FF). A "t" field takes a device
// time ("@..." or a number of seconds) or a device date ("&...", its
// midnight), held for the encoder as the calendar time it stands for.
// Arguments beyond the format and the tags are not sent and not checked.
// `now` is the calendar time "@now" and "&now" stand for.
// Raises ConvertError on a bad time, date or address, ArgumentError on an
// argument that does not fit its field.
TCommandLine ParseCommandLine(std::string_view line, TDateTime now);

// The address text of the connection panel, hexadecimal: fewer than four
// digits give one-byte addressing (the negative of the number), four or more
// give the two-byte address. Raises ConvertError on empty or non-hexadecimal
// text and on numbers that no address field can carry.
int AddressFromText(std::string_view hex);

// "[0005], get_time$1, $2  @  \"x\"  => 1": the address ("[%.4X], ", or
// "[%.2X] " of -address for one-byte addressing), the name as submitted, the
// arguments, the tags and the answer group. A name or text value longer than
// 80 characters is cut with "…": the text goes into logs and messages.
std::string MakeQueryText(int address, std::string_view nameAsSubmitted, const TQDDataArray& args,
                          const TQDDataArray& tags, int group);

}  // namespace qd
