// Command lines typed as text ("set_time @now", "5.get_version2 1|3"), the
// address text of the connection panel, and the one-line description of a
// query that accompanies it into the logs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/qd_data.h"

namespace qd {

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
//     anything else: Text, Value 0.
// `now` is the calendar time "@now" and "&now" stand for.
// Raises ConvertError on a bad time, date or address.
TCommandLine ParseCommandLine(std::string_view line, TDateTime now);

// The address text of the connection panel, hexadecimal: fewer than four
// digits give one-byte addressing (the negative of the number), four or more
// give the two-byte address. Raises ConvertError on empty or non-hexadecimal
// text and on numbers that no address field can carry.
int AddressFromText(std::string_view hex);

// "[0005], get_time$1, $2  @  \"x\"  => 1": the address ("[%.4X], ", or
// "[%.2X] " of -address for one-byte addressing), the name as submitted, the
// arguments, the tags and the answer group.
std::string MakeQueryText(int address, std::string_view nameAsSubmitted, const TQDDataArray& args,
                          const TQDDataArray& tags, int group);

}  // namespace qd
