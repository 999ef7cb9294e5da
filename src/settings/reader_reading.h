// The reader test of the readers page as plain functions: the last reading
// of a reader (the 25-byte "get_last_key" answer) turned into the four texts
// of its SG_ReadersTest row.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "protocol/qd_data.h"

namespace app {

// Reader types of a channel (the reader-type byte and the pick-list index).
constexpr int kReaderNone = 0;
constexpr int kReaderDallas = 1;
constexpr int kReaderWiegand = 2;

// Result flags of a reading.
constexpr uint8_t kReadAccepted = 0x01;
constexpr uint8_t kReadCheckGood = 0x02;
constexpr uint8_t kReadPulsesOnD1 = 0x10;

struct TReaderReading {
    uint64_t keyNumber = 0;  // 0: no number was read
    uint8_t d0 = 0;          // pulses on line D0
    uint8_t d1 = 0;          // pulses on line D1
    uint8_t bits = 0;        // Wiegand bits
    uint8_t flags = 0;
    uint32_t time = 0;       // device time; 0: no reading since the controller started
    uint64_t raw = 0;        // the code as received
    uint8_t readerType = 0;
};

// The reading of a 25-byte answer; nothing for the 12-byte form or any other.
std::optional<TReaderReading> ReadingFromAnswer(const qd::TQDDataArray& answer);

// Column "Номер": hexadecimal key number (10 digits at least) / its low 32
// bits as a signed number / bits 16-23 . bits 0-15; empty for number 0.
QString KeyNumberText(uint64_t keyNumber);

// Column "Результат": what the channel's decoder made of the reading.
QString ReaderResultText(const TReaderReading& reading);

// The row's columns 1..4: time, number, code, result. Without a reading
// since start the first three are empty.
struct TReaderTestRow {
    QString time, number, code, result;
};
TReaderTestRow ReaderTestRow(const TReaderReading& reading);

}  // namespace app
