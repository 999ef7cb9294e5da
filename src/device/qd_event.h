// Event records: the controller's raw log entries turned into Russian text.
//
// A raw record (answer format "dbbwdd"):
//   0..3  event time, device time       4  event code     5  not interpreted
//   6     low nibble n: loop, zone, door or passage; high nibble c: reader
//         channel or access number      7  not interpreted
//   8..15 argument bytes b8..b15 (the key code, words, numbers)
//
// Every description exists for doors and for a turnstile; DecodeEvent gives
// both, door line first, separated by "\n". Bytes a short record does not
// carry read as 0xFF, as they do in the answer buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qd {

constexpr std::size_t kEventRecordMin = 6;  // shorter records give no values

std::string DecodeEvent(std::string_view raw);
// Every byte as 2 upper-case hexadecimal digits and a space; one more space
// after the bytes at offsets 7, 8, 11 and 15.
std::string EventRawHex(std::string_view raw);

// The texts for records in the controller's own text format.
inline constexpr std::string_view kEventTextOnlyRaw = "Расшифровка только для raw формата";
inline constexpr std::string_view kEventDecodeFailed = "Exception in decode event!";

// ---- Helpers, each a function of a few argument bytes --------------------------------

// "(по сети)", "" (no key), "(кнопка открывания)" or "(ключ: HHHHHHHHHHHHHHHH)".
std::string KeyText(uint64_t key);
std::string LoopSetText(uint8_t loops);            // "1,3" or "нет"
std::string DoorCountText(uint8_t doors);          // "1 дв.", "2 дв.", "турникет", "??? %d"
std::string DoorModesText(uint8_t modes, uint8_t doors);
std::string ResetCauseText(uint8_t cause);
std::string VoltageText(uint8_t raw);              // " %.1fВ", empty for 255
std::string RestoreTimeText(uint8_t seconds);      // "нет" or "30сек"
std::string LoopFaultText(uint8_t fault);
std::string DoorFunctionText(int function);
std::string CardReceiverEventText(uint8_t state);
std::string SettingsBlocksText(uint16_t blocks);
// n selects the record kind; `args` are the eight argument bytes b8..b15.
std::string EthernetEventText(int n, const uint8_t* args);
std::string HardwareEventText(uint8_t sub, uint8_t b9, uint8_t b10);
std::string Rs485StatsText(uint16_t address, uint16_t flags, uint8_t voltage);

// The turnstile's passage direction shown in "Турникет %s - ": odd passage
// numbers are the "->" direction, even ones "<-", matching the status tab's
// "Проход ->" (access 2d - 1) and "Проход <-" (access 2d) columns.
std::string_view TurnstileDirection(int passage);

}  // namespace qd
