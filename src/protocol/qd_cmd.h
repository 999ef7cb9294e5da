// The command vocabulary of the controller: the request table (name -> code
// and argument format), the answer table (name and payload length -> answer
// format), and the texts of the exchange error codes.
//
// Both tables are fixed data. Order matters: lookups take the first match.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qd {

struct TQDRequestFormat {
    std::string_view name;
    int code;                 // only the low byte goes on the wire
    std::string_view format;  // empty: the command takes no arguments
};

struct TQDAnswerFormat {
    std::string_view name;
    int32_t length;           // payload length this row applies to; -1 for any length
    std::string_view format;
};

constexpr std::size_t kRequestTableSize = 120;
constexpr std::size_t kAnswerTableSize = 70;

std::span<const TQDRequestFormat> RequestTable();
std::span<const TQDAnswerFormat> AnswerTable();

// The first request row with exactly this name (case-sensitive).
std::optional<TQDRequestFormat> FindRequest(std::string_view name);

// The format of the first answer row with this name whose length is not
// positive or equals `length`; nothing when no row matches (not an error:
// the answer is then not decoded).
std::optional<std::string_view> FindAnswerFormat(std::string_view name, int32_t length);

// Whether the command's answer is decoded by a format of the answer table.
bool HasAnswerFormat(std::string_view name);
// The text of qderr_RxLength for one answer: it names the command and the
// payload length ("Ответ на get_keys_count неизвестной длины: 3 байт").
std::string AnswerLengthText(std::string_view name, int32_t length);

// The operator-facing Russian text of an error code; "Ошибка %d" for codes
// without a text of their own.
std::string QueryErrorText(int code);
// The same for a finished exchange: a refused address (1006) says which
// address and why (BadAddressText) instead of the bare code.
std::string QueryErrorText(int code, int address);

// Why an address was refused with 1006, naming it as the query text does
// (four hexadecimal digits, two under one-byte addressing): address 0 is
// no controller's address; the others do not fit the address field.
std::string BadAddressText(int address);

// The symbolic name of a code for logs ("qderr_RxFCS"); empty for NACK codes
// and unknown codes.
std::string_view ErrorName(int code);

}  // namespace qd
