// Windows-1251, the code page of the personnel-database exchange file.
#pragma once

#include <string>
#include <string_view>

namespace qd {

// Windows-1251 bytes to UTF-8. The one unassigned byte (0x98) becomes "?".
std::string Cp1251ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1251. Characters the code page does not have, and bytes
// that are not valid UTF-8, are written as "?" (the file format has no way
// to carry them).
std::string Utf8ToCp1251(std::string_view text);

}  // namespace qd
