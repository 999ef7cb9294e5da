// Key codes and key numbers: the printed number, the two checksums of codes
// the program makes itself (Dallas CRC-8, Wiegand parity), the code makers,
// and the whole-table operations on the code and number columns.
//
// A code the program builds: byte 0 type (bit 0: byte 7 holds a Dallas CRC,
// bit 1: byte 6 holds Wiegand parity), bytes 1-5 the 40-bit card number,
// byte 6 the parity bits, byte 7 the CRC. Codes read from a controller or a
// file are kept exactly as they come.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "keys/key_table.h"
#include "protocol/qd_com.h"  // TLogFn

namespace qd {

// Bits 8-47 of the code as upper-case hex, 10 digits.
std::string KeyNumberFromCode(uint64_t code);

// Dallas/Maxim 1-Wire CRC-8 over `count` bytes of `value`, least significant
// first (count is clamped to 0..8). The result goes to `log` when given.
uint8_t Crc8Dallas(uint64_t value, int count, const TLogFn& log = {});

// Two parity bits of an n-bit Wiegand frame body: bit 0 odd parity of the low
// half, bit 1 even parity of the high half. The bit index of each step goes
// to `log` when given.
int WiegandParity(uint64_t value, int bitCount, const TLogFn& log = {});

// Type 0x02 code for a key added by hand: index in bytes 1-4, parity in byte 6.
uint64_t MakeIndexCode(uint32_t index, const TLogFn& log = {});

// Code from a desktop reader's hexadecimal number text (type 0x03, parity and
// CRC merged in); nothing when the text is not a hexadecimal number of at
// most 64 bits.
std::optional<uint64_t> MakeReaderCode(std::string_view numberText, const TLogFn& log = {});

// A code cell (trimmed) as hexadecimal; nothing when it does not parse.
std::optional<uint64_t> ParseKeyCode(std::string_view cell);

// Writes the number of every row whose code parses into col 2; other rows keep
// their number text. One change notice.
void RefreshKeyNumbers(TKeyTable& table);
// The same for the rows from `firstRow` on (rows just appended).
void RefreshKeyNumbers(TKeyTable& table, std::size_t firstRow);

// Reverses the eight bytes of every code and refreshes the numbers. Rows whose
// code does not parse are left as they are (reversing the rest is still
// right); their count is returned. One change notice.
std::size_t ReverseKeyCodes(TKeyTable& table);

// ---- Row defaults ------------------------------------------------------------

// The defaults action of the key menu: cols 4-25 get their default values,
// number and code are kept.
void ApplyDefaultParams(TKeyTable& table, std::size_t row);

// A key added with the "+" button; `index` is the number of data rows before it.
TKeyRow MakeNewKeyRow(uint32_t index, const TLogFn& log = {});

// A key taken from the desktop reader: the number as read and the code made
// from it (or whatever code text the dialog shows).
TKeyRow MakeReaderKeyRow(std::string_view numberText, std::string_view codeText);

}  // namespace qd
