// The inner-block cipher: table parsing, the keystream, encrypted requests and
// the handling of encrypted answers.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/qd_com.h"
#include "protocol/qd_errors.h"
#include "qd_com_test_util.h"

using namespace qd;
using qdtest::Hex;
using qdtest::ToHex;

namespace {

// Gives spaced upper-case hex, two digits per entry, in table order.
std::string TableHex(const TCipherTable& t) {
    return ToHex(std::string(t.begin(), t.end()));
}

// A valid table has 64 entries, each value 0 to 63 exactly once. It is written as 128 hex digits
// in either case, with or without blanks between pairs.
TEST(ParseCipherTable, AcceptsOnlyPermutationsOf0To63) {
    const TCipherTable table = qdtest::TestTable();
    std::string compact;
    for (char c : TableHex(table))
        if (c != ' ') compact += c;

    ASSERT_TRUE(ParseCipherTable(compact).has_value());
    EXPECT_EQ(*ParseCipherTable(compact), table);
    EXPECT_EQ(ParseCipherTable(TableHex(table)), table);  // blanks between pairs
    std::string lower = compact;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ParseCipherTable(lower), table);

    // Copying the second pair over the first leaves one value twice and another missing.
    std::string duplicate = compact;
    duplicate.replace(0, 2, compact.substr(2, 2));
    // 0x40 is 64, one past the largest allowed entry.
    std::string tooBig = compact;
    tooBig.replace(0, 2, "40");
    struct Case {
        const char* what;
        std::string text;
    };
    // 126 digits give 63 entries, 129 leave half a pair, and 130 give 65 entries.
    const std::vector<Case> bad = {
        {"empty", ""},
        {"short", compact.substr(0, 126)},
        {"odd digit count", compact + "0"},
        {"long", compact + "00"},
        {"duplicate", duplicate},
        {"value 0x40", tooBig},
        {"not hex", "G" + compact.substr(1)},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ParseCipherTable(c.text).has_value());
    }
}

// The output is the input XORed with the keystream, as C0 with 02 gives C2.
TEST(StreamCipher, KeystreamOfTheIdentityTable) {
    TCipherTable identity{};
    for (int i = 0; i < 64; ++i) identity[i] = static_cast<uint8_t>(i);
    // i=1: j=1, k=S[2]=2; i=2: j=3, swap -> k=S[5]=5; i=3: j=5, swap -> k=S[7]=7.
    EXPECT_EQ(ToHex(StreamCipher(identity, Hex("00 00 00"))), "02 05 07");
    // The keystream is below 64: the two top bits pass unchanged.
    EXPECT_EQ(ToHex(StreamCipher(identity, Hex("C0 80 40"))), "C2 85 47");
}

// Each call starts the keystream afresh from the table. Applying it twice therefore restores the
// block, and the same block encrypts the same way each time. The 300 bytes run the keystream far
// past the 64 table entries.
TEST(StreamCipher, IsItsOwnInverseAndRestartsEveryBlock) {
    const TCipherTable table = qdtest::TestTable();
    std::string block;
    for (int i = 0; i < 300; ++i) block.push_back(static_cast<char>(i * 7));
    const std::string once = StreamCipher(table, block);
    EXPECT_NE(once, block);
    EXPECT_EQ(StreamCipher(table, once), block);
    EXPECT_EQ(StreamCipher(table, block), once);
    EXPECT_EQ(StreamCipher(table, ""), "");
}

// ---- Encrypted requests ----

TEST(EncryptedRequest, Layout) {
    const TCipherTable table = qdtest::TestTable();
    const std::string payload = Hex("10 4C 2B 5F");
    const std::string frame = BuildRequestFrame(1, 0x12, 0xA1, payload, &table);
    // 3 bytes of address and sequence, a 3-byte header, the 6-byte encrypted block, the 2-byte
    // inner check and the 2-byte outer FCS.
    ASSERT_EQ(frame.size(), 3u + 3 + 6 + 2 + 2);
    // Address 00 01, sequence 12, then the header 70 00 00, which goes out unencrypted.
    EXPECT_EQ(ToHex(frame.substr(0, 6)), "00 01 12 70 00 00");
    // The plain block is the payload length (4), the code A1 and the payload.
    const std::string plain = Hex("04 A1") + payload;
    EXPECT_EQ(StreamCipher(table, frame.substr(6, 6)), plain);
    // The inner check is the complemented Fcs16 of the plain block, not of the encrypted bytes,
    // and it is stored low byte first.
    const auto check = static_cast<uint16_t>(~Fcs16(plain));
    EXPECT_EQ(static_cast<uint8_t>(frame[12]), check & 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(frame[13]), check >> 8);
    // The Fcs16 of a whole frame whose outer FCS is good equals kFcsGood.
    EXPECT_EQ(Fcs16(frame), kFcsGood);

    // An empty payload is a two-byte block: 00 and the code.
    const std::string empty = BuildRequestFrame(1, 0x13, 0xA3, "", &table);
    // 3 + 3 + 2 + 2 + 2 bytes, since the block shrinks to the length byte and the code.
    ASSERT_EQ(empty.size(), 12u);
    EXPECT_EQ(StreamCipher(table, empty.substr(6, 2)), Hex("00 A3"));
    // The same block encrypts the same way in every request.
    EXPECT_EQ(BuildRequestFrame(1, 0x14, 0xA3, "", &table).substr(6, 4), empty.substr(6, 4));
}

// Address -1 selects one-byte addressing, where the table is ignored and the frame equals the
// unencrypted one.
TEST(EncryptedRequest, OneByteAddressingGoesOutPlain) {
    const TCipherTable table = qdtest::TestTable();
    EXPECT_EQ(BuildRequestFrame(-1, 0x11, 0x05, Hex("01"), &table), BuildRequestFrame(-1, 0x11, 0x05, Hex("01")));
}

// ---- Encrypted answers ----

struct Processed {
    TAnswerResult result;
    std::vector<std::string> log;
};

// Runs one unstuffed answer through ProcessAnswerFrame with the given table and gathers every log
// line it writes.
Processed Process(const std::string& frame, const TCipherTable* table) {
    Processed p;
    p.result = ProcessAnswerFrame(frame, 1, false, table, [&](const std::string& l) { p.log.push_back(l); });
    return p;
}

// 00 00 seq, then the inner part, then the outer FCS.
std::string EncryptedAnswer(const std::string& inner) {
    // Address 00 00 and sequence 11 are prepended, and WithFcs appends the outer check over the
    // whole frame.
    return qdtest::WithFcs(Hex("00 00 11") + inner);
}

TEST(EncryptedAnswer, IsDecryptedAndDecoded) {
    const TCipherTable table = qdtest::TestTable();
    const std::string payload = Hex("01 02 FD FE FF 00 2A 55");
    // The payload includes FD, FE and FF, so the StuffFrame and FeedBytes round trip is tried on
    // high byte values.
    const std::string frame = EncryptedAnswer(EncryptInnerBlock(table, 0xA3, payload));
    // It passes the outer checks and survives the wire like any answer.
    std::string received;
    TAnswerReceiver rx([&](int check, std::string_view f) {
        EXPECT_EQ(check, qderr_OK);
        received = f;
    });
    // 0x11 is the sequence byte EncryptedAnswer writes.
    rx.Expect(1, 0x11);
    rx.FeedBytes(StuffFrame(frame));
    ASSERT_EQ(received, frame);

    const Processed p = Process(received, &table);
    EXPECT_EQ(p.result.outcome, TAnswerResult::Outcome::Decode);
    EXPECT_TRUE(p.result.encrypted);
    EXPECT_EQ(p.result.error, 0);
    EXPECT_EQ(p.result.answer.Payload(), payload);
    // The byte just past the payload in answer.bytes reads 0xFF.
    EXPECT_EQ(p.result.answer.bytes[payload.size()], 0xFF);
    EXPECT_TRUE(p.log.empty());

    const Processed empty = Process(EncryptedAnswer(EncryptInnerBlock(table, 0xA3, "")), &table);
    EXPECT_EQ(empty.result.outcome, TAnswerResult::Outcome::Decode);
    EXPECT_EQ(empty.result.answer.length, 0);
}

TEST(EncryptedAnswer, UnreadableAnswersEndWithoutValues) {
    const TCipherTable table = qdtest::TestTable();
    // The two bytes after the 70 header are the algorithm number, low byte first. Setting byte 1
    // gives 1, and bytes 1 and 2 set to 2 and 1 give 2 + 256 = 258. Zero decodes; these two do
    // not.
    std::string algorithm1 = EncryptInnerBlock(table, 0xA3, Hex("01 02 03"));
    algorithm1[1] = 1;
    std::string algorithm258 = algorithm1;
    algorithm258[1] = 2;
    algorithm258[2] = 1;
    struct Case {
        const char* what;
        std::string frame;
        const TCipherTable* table;
        std::string logLine;
    };
    // In the six-byte frame the header is a lone 70, so the algorithm field lands on the outer FCS
    // bytes and the logged number is not compared. Without a table, an encrypted answer also ends
    // without values.
    const std::vector<Case> cases = {
        {"algorithm 1", EncryptedAnswer(algorithm1), &table, "Неизвестный алгоритм шифрования (1)"},
        {"algorithm 258", EncryptedAnswer(algorithm258), &table, "Неизвестный алгоритм шифрования (258)"},
        {"11-byte frame", EncryptedAnswer(Hex("70 00 00 01 02 03")), &table, "Длина данных (11) < 10"},
        {"6-byte frame, FCS read as algorithm", EncryptedAnswer(Hex("70")), &table, ""},
        {"no table", EncryptedAnswer(EncryptInnerBlock(table, 0xA3, Hex("01"))), nullptr, ""},
    };
    // Every unreadable case gives error 0, stays marked encrypted, returns no payload and writes
    // exactly one log line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Processed p = Process(c.frame, c.table);
        EXPECT_EQ(p.result.outcome, TAnswerResult::Outcome::EndWithoutValues);
        EXPECT_EQ(p.result.error, 0);
        EXPECT_TRUE(p.result.encrypted);
        EXPECT_EQ(p.result.answer.length, 0);
        ASSERT_EQ(p.log.size(), 1u);
        if (!c.logLine.empty()) {
            EXPECT_EQ(p.log[0], c.logLine);
        }
    }
}

TEST(EncryptedAnswer, BlockCheckMismatchIsLoggedAndDecodingGoesOn) {
    const TCipherTable table = qdtest::TestTable();
    std::string inner = EncryptInnerBlock(table, 0xA3, Hex("05 06 07"));
    // The expected check is shown high byte first: the last block byte, then the one before it.
    const std::string right = ToHex(inner.substr(inner.size() - 1, 1)) + ToHex(inner.substr(inner.size() - 2, 1));
    // Bytes 34 then 12, read low byte first, appear as 1234 in the log, and the payload is still
    // decoded.
    inner[inner.size() - 2] = '\x34';
    inner[inner.size() - 1] = '\x12';
    const Processed p = Process(EncryptedAnswer(inner), &table);
    EXPECT_EQ(p.result.outcome, TAnswerResult::Outcome::Decode);
    EXPECT_EQ(p.result.answer.Payload(), Hex("05 06 07"));
    ASSERT_EQ(p.log.size(), 1u);
    EXPECT_EQ(p.log[0], "Ошибка FCS шифрованного блока! (1234, должно быть " + right + ")");
}

// The plain block is built by hand so its length byte can claim 4 or 255 while only three payload
// bytes follow the code. Those three are returned and the overrun is logged.
TEST(EncryptedAnswer, InnerLengthBeyondTheBlockTakesWhatTheBlockHolds) {
    const TCipherTable table = qdtest::TestTable();
    for (uint8_t m : {uint8_t{4}, uint8_t{255}}) {
        SCOPED_TRACE(int{m});
        const std::string plain = std::string(1, char(m)) + Hex("A3 0A 0B 0C");
        const auto check = static_cast<uint16_t>(~Fcs16(plain));
        const std::string inner = Hex("70 00 00") + StreamCipher(table, plain) +
                                  std::string{char(check & 0xFF), char(check >> 8)};
        const Processed p = Process(EncryptedAnswer(inner), &table);
        EXPECT_EQ(p.result.outcome, TAnswerResult::Outcome::Decode);
        EXPECT_EQ(p.result.answer.Payload(), Hex("0A 0B 0C"));
        ASSERT_EQ(p.log.size(), 1u);
        EXPECT_EQ(p.log[0], "Длина ответа (" + std::to_string(m) + ") больше блока (3)");
    }
}

// A length of 2, below the three bytes present, keeps 0A 0B and drops 0C without a log line.
TEST(EncryptedAnswer, ShorterInnerLengthTakesTheFirstBytes) {
    const TCipherTable table = qdtest::TestTable();
    const std::string plain = Hex("02 A3 0A 0B 0C");
    const auto check = static_cast<uint16_t>(~Fcs16(plain));
    const std::string inner =
        Hex("70 00 00") + StreamCipher(table, plain) + std::string{char(check & 0xFF), char(check >> 8)};
    const Processed p = Process(EncryptedAnswer(inner), &table);
    EXPECT_EQ(p.result.answer.Payload(), Hex("0A 0B"));
    EXPECT_TRUE(p.log.empty());
}

}  // namespace
