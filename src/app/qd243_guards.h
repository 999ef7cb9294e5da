// The fixed argument values a QD2.43 checks before it changes its address
// ("QD243_set_a485") or erases its keys ("QD243_erase_keys"). They are
// settings (QD243AddrGuard, QD243EraseGuard: hexadecimal words separated by
// blanks) with these defaults.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace app {

struct TQd243Guards {
    std::array<uint32_t, 4> address = {0x31323334, 0x35363738, 0x39414243, 0x44454647};
    uint32_t erase0 = 0x45524153;
    uint32_t erase1 = 0x5359454B;
    uint8_t eraseByte = 0xA5;

    QString AddressText() const;
    QString EraseText() const;
    // False (and nothing changed) unless the text holds exactly four 32-bit words.
    bool SetAddressText(const QString& text);
    // False (and nothing changed) unless the text holds two 32-bit words and a byte.
    bool SetEraseText(const QString& text);
};

}  // namespace app
