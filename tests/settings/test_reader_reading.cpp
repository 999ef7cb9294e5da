// The reader test's texts: result of every Dallas and Wiegand case, the key
// number column, and the row as a whole from a decoded answer.
#include <gtest/gtest.h>

#include <ostream>

#include "protocol/qd_cmd.h"
#include "settings/reader_reading.h"

namespace app {
namespace {

// Checks the text helpers behind the reader test. It covers the result text built from a reading's
// channel type, key number, D0 and D1 pulse counts, bit count and flags, and the key-number text.
// It also covers the whole row made from a decoded get_last_key answer. The parameterised cases
// fill a TReaderReading field by field and compare against the expected UTF-8 text. The row test
// builds answers byte by byte, low byte first, and decodes them through the same answer table the
// program uses.
struct TResultCase {
    uint8_t type;
    uint64_t keyNumber;
    uint8_t d0, d1, bits, flags;
    const char* text;
};

// Lets gtest name a failing parameter by its expected text instead of dumping the struct's bytes.
void PrintTo(const TResultCase& c, std::ostream* os) { *os << c.text; }

class ReaderResult : public ::testing::TestWithParam<TResultCase> {};

TEST_P(ReaderResult, TextFollowsTheChannelTypeAndFlags) {
    const TResultCase& c = GetParam();
    TReaderReading r;
    r.readerType = c.type;
    r.keyNumber = c.keyNumber;
    r.d0 = c.d0;
    r.d1 = c.d1;
    r.bits = c.bits;
    r.flags = c.flags;
    r.time = 1;
    EXPECT_EQ(ReaderResultText(r), QString::fromUtf8(c.text));
}

// Dallas flags 0x03 give OK, 0x01 a CRC mismatch, and 0x00 or 0x02 an invalid code. Bit 0x10
// appends the D1-pulse note only when keyNumber is 0: with 0x5 the same flags 0x10 give the bare
// text. Wiegand names its bit count only when bits is nonzero. Flags 0x11 add the check-value
// mismatch. Types 0 and 3 give OK whatever the other fields hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderResult,
    ::testing::Values(
        // Dallas: the code, its CRC, and D1 pulses only when no number was read.
        TResultCase{1, 0x5, 64, 0, 0, 0x03, "OK"}, TResultCase{1, 0x5, 64, 0, 0, 0x00, "Недопустимый код"},
        TResultCase{1, 0x5, 64, 0, 0, 0x02, "Недопустимый код"},
        TResultCase{1, 0x5, 64, 0, 0, 0x01, "CRC8 не совпадает"},
        TResultCase{1, 0x5, 14, 12, 0, 0x10, "Недопустимый код"},
        TResultCase{1, 0, 14, 12, 0, 0x10, "Недопустимый код, импульсы по D1 (считыватель Wiegand?)"},
        TResultCase{1, 0, 14, 12, 0, 0x11, "CRC8 не совпадает, импульсы по D1 (считыватель Wiegand?)"},
        TResultCase{1, 0, 0, 0, 0, 0x13, "OK, импульсы по D1 (считыватель Wiegand?)"},
        TResultCase{1, 0, 64, 0, 0, 0x00, "Недопустимый код"},
        // Wiegand: which lines carried pulses, then the check value.
        TResultCase{2, 0, 0, 0, 0, 0x00, "Wiegand-? (D0 и D1 не подключены?)"},
        TResultCase{2, 0, 64, 0, 64, 0x00, "Wiegand-? (D0 - 64 импульсов, D1 не подключен?)"},
        TResultCase{2, 0, 0, 26, 26, 0x10, "Wiegand-? (D0 не подключен?, D1 - 26 импульсов)"},
        TResultCase{2, 0xA1B2C3, 15, 11, 26, 0x13, "Wiegand-26 (D0 - 15, D1 - 11 импульсов)"},
        TResultCase{2, 0xA1B2C3, 14, 12, 26, 0x11, "Wiegand-26 (D0 - 14, D1 - 12 импульсов) - КС не совпадает"},
        TResultCase{2, 0xA1B2C3, 30, 14, 44, 0x12, "Wiegand-44 (D0 - 30, D1 - 14 импульсов)"},
        // Any other type.
        TResultCase{0, 0, 0, 0, 0, 0x00, "OK"}, TResultCase{3, 0, 9, 9, 9, 0x00, "OK"}));

// Traced for 0xA1B2C3: hex padded to ten digits, then the low 32 bits as signed (10597059), then
// bits 16..23 (0xA1 = 161) and the low 16 bits (0xB2C3 = 45763), padded to three and five digits.
// All-ones low bits give -1, a number wider than ten hex digits is not cut, and zero gives an
// empty string.
TEST(ReaderTest, KeyNumberShowsHexSignedLowWordAndTheTwoParts) {
    const struct {
        uint64_t number;
        const char* text;
    } cases[] = {
        {0, ""},
        {0xA1B2C3, "0000A1B2C3 / 10597059 / 161.45763"},
        {0x80000001, "0080000001 / -2147483647 / 000.00001"},  // bit 31: a negative middle part
        {0xFFFFFFFFFF, "FFFFFFFFFF / -1 / 255.65535"},
        {0x123456789AB, "123456789AB / 1164413355 / 103.35243"},  // more than ten digits
    };
    for (const auto& c : cases) EXPECT_EQ(KeyNumberText(c.number), QString::fromUtf8(c.text)) << c.text;
}

// Looks the format up by the answer's length. When none fits, the failure is recorded and an empty
// array is returned so the test goes on.
qd::TQDDataArray Answer(const std::string& bytes) {
    auto format = qd::FindAnswerFormat("get_last_key", static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(format.has_value());
    return format ? qd::DecodeData(bytes, *format) : qd::TQDDataArray{};
}

// Little-endian, width bytes, low byte first: Le(0x0102, 2) yields 0x02 then 0x01.
std::string Le(uint64_t v, int width) {
    std::string out;
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

TEST(ReaderTest, RowComesFromTheLongAnswerOnly) {
    // Twelve bytes: an 8-byte key number, then D0 15, D1 11, 26 bits and flags 0x13, the same
    // values as the Wiegand-26 OK case above.
    const std::string head = Le(0xA1B2C3, 8) + Le(15, 1) + Le(11, 1) + Le(26, 1) + Le(0x13, 1);
    EXPECT_FALSE(ReadingFromAnswer(Answer(head)).has_value());  // the 12-byte form

    // 2024-03-05 14:07:09 as device time.
    auto reading = ReadingFromAnswer(Answer(head + Le(447343629, 4) + Le(0xA1B2C302, 8) + Le(2, 1)));
    ASSERT_TRUE(reading.has_value());
    // The 25-byte form appends a 4-byte time, an 8-byte code and a 1-byte reader type (2,
    // Wiegand). The code column shows the 8-byte code as sixteen hex digits.
    const TReaderTestRow row = ReaderTestRow(*reading);
    EXPECT_EQ(row.time, QStringLiteral("05-03-24 14:07:09"));
    EXPECT_EQ(row.number, QStringLiteral("0000A1B2C3 / 10597059 / 161.45763"));
    EXPECT_EQ(row.code, QStringLiteral("00000000A1B2C302"));
    EXPECT_EQ(row.result, QStringLiteral("Wiegand-26 (D0 - 15, D1 - 11 импульсов)"));

    // No reading since start: only the result says so.
    auto none = ReadingFromAnswer(Answer(std::string(25, '\0')));
    // A zero-filled 25-byte answer still decodes to a reading. Its row leaves time, number and
    // code empty and puts the no-reading text in the result.
    ASSERT_TRUE(none.has_value());
    const TReaderTestRow empty = ReaderTestRow(*none);
    EXPECT_TRUE(empty.time.isEmpty() && empty.number.isEmpty() && empty.code.isEmpty());
    EXPECT_EQ(empty.result, QStringLiteral("Не было считываний"));
}

}  // namespace
}  // namespace app
