// Frames: FCS, building and stuffing requests, the receiver state machine,
// the answer checks and plain answer processing (NACKs, the answer buffer).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "protocol/qd_com.h"
#include "protocol/qd_errors.h"
#include "qd_com_test_util.h"

using namespace qd;
using qdtest::Answer;
using qdtest::Hex;
using qdtest::ToHex;

namespace {

// ---- FCS ----

TEST(Fcs16, MatchesThePppCheckValueAndResidue) {
    // The CRC-16 of RFC 1662 over "123456789" is 0x906E once complemented.
    EXPECT_EQ(static_cast<uint16_t>(~Fcs16("123456789")), 0x906E);
    // The appended FCS makes the register over the whole frame end at the residue kFcsGood, so a
    // receiver checks a frame without separating the FCS.
    const std::string frame = qdtest::WithFcs(Hex("00 01 11 A3"));
    EXPECT_EQ(ToHex(frame), "00 01 11 A3 DA BD");
    EXPECT_EQ(Fcs16(frame), kFcsGood);
    // The register can be carried across chunks.
    EXPECT_EQ(Fcs16("6789", Fcs16("12345")), Fcs16("123456789"));
}

// ---- Requests ----

TEST(BuildStuffedRequest, ProducesTheKnownWireFrames) {
    std::string out;
    // Start byte FD, address high byte first, sequence, code, payload, two FCS bytes and end byte
    // FE; nothing here needs an escape.
    ASSERT_EQ(BuildStuffedRequest(1, 0x11, 0xA3, "", nullptr, out), qderr_OK);
    EXPECT_EQ(ToHex(out), "FD 00 01 11 A3 DA BD FE");
    ASSERT_EQ(BuildStuffedRequest(1, 0x12, 0xA1, Hex("10 4C 2B 5F"), nullptr, out), qderr_OK);
    EXPECT_EQ(ToHex(out), "FD 00 01 12 A1 10 4C 2B 5F 5D BA FE");
}

TEST(BuildRequestFrame, OneByteAddressingSendsMinusTheAddress) {
    // A one-byte address is sent as one byte, so the frame is 1 address + sequence + code + 1
    // payload + 2 FCS = 6 bytes.
    const std::string frame = BuildRequestFrame(-0x2B, 0x07, 0x05, Hex("01"));
    EXPECT_EQ(ToHex(frame.substr(0, 4)), "2B 07 05 01");
    EXPECT_EQ(frame.size(), 6u);
    EXPECT_EQ(Fcs16(frame), kFcsGood);
}

// Every special byte in every field is escaped, and the receiver gets the
// original frame back.
TEST(StuffFrame, EscapesSpecialBytesInEveryField) {
    struct Case {
        const char* what;
        int address;
        uint8_t seq, code;
        std::string payload;
        const char* stuffedPrefix;
    };
    // FD, FE and FF inside a frame become FF 02, FF 01 and FF 00 in any field, as the prefixes
    // show for address, sequence, code and payload.
    const std::vector<Case> cases = {
        {"address", 0xFDFE, 0x11, 0xA3, "", "FD FF 02 FF 01 11 A3"},
        {"address FF", 0x00FF, 0x11, 0xA3, "", "FD 00 FF 00 11 A3"},
        {"one-byte address", -0xFD, 0x11, 0xA3, "", "FD FF 02 11 A3"},
        {"sequence", 1, 0xFD, 0xA3, "", "FD 00 01 FF 02 A3"},
        {"code", 1, 0x11, 0xFF, "", "FD 00 01 11 FF 00"},
        {"payload", 1, 0x11, 0xA1, Hex("FE FD FF 00"), "FD 00 01 11 A1 FF 01 FF 02 FF 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string frame = BuildRequestFrame(c.address, c.seq, c.code, c.payload);
        const std::string stuffed = StuffFrame(frame);
        EXPECT_EQ(ToHex(stuffed).rfind(c.stuffedPrefix, 0), 0u) << ToHex(stuffed);
        std::vector<std::string> got;
        // A receiver with no Expect call still delivers the unstuffed frame, which must equal the
        // frame before stuffing.
        TAnswerReceiver rx([&](int, std::string_view f) { got.emplace_back(f); });
        rx.FeedBytes(stuffed);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], frame);
    }
}

TEST(StuffFrame, EscapesSpecialBytesOfTheFcs) {
    // Find payloads whose FCS low and high bytes are special.
    for (int pos = 0; pos < 2; ++pos) {
        SCOPED_TRACE(pos == 0 ? "FCS low" : "FCS high");
        std::string frame;
        for (int b = 0; b < 65536; ++b) {
            frame = BuildRequestFrame(1, 0x11, 0xA1, Hex("00 00") + std::string(1, char(b & 0xFF)) +
                                                         std::string(1, char(b >> 8)));
            if (static_cast<uint8_t>(frame[frame.size() - 2 + pos]) >= 0xFD) break;
        }
        const auto special = static_cast<uint8_t>(frame[frame.size() - 2 + pos]);
        ASSERT_GE(special, 0xFD);
        const std::string stuffed = StuffFrame(frame);
        // Between start and end no raw FD or FE may remain, and each FF must be an escape followed
        // by 0, 1 or 2.
        for (std::size_t i = 1; i + 1 < stuffed.size(); ++i) {
            const auto byte = static_cast<uint8_t>(stuffed[i]);
            ASSERT_NE(byte, 0xFE) << ToHex(stuffed);
            ASSERT_NE(byte, 0xFD) << ToHex(stuffed);
            if (byte == 0xFF) {
                ASSERT_LE(static_cast<uint8_t>(stuffed[++i]), 2) << ToHex(stuffed);
            }
        }
        std::string back;
        TAnswerReceiver rx([&](int, std::string_view f) { back = f; });
        rx.FeedBytes(stuffed);
        EXPECT_EQ(back, frame);
    }
}

TEST(BuildStuffedRequest, RefusesFramesBeyondTheTransmitBuffer) {
    // out starts non-empty, so the refusals below show that a failure clears it.
    std::string out = "stale";
    // 2 address + seq + code + n + 2 FCS, stuffed with start and end: n + 8.
    uint8_t seq = 0;
    // A sequence whose FCS needs no escape makes the stuffed size exactly n + 8, so 1032 + 8 fills
    // kMaxTxFrame.
    for (;; ++seq) {  // a sequence byte whose FCS needs no escape
        const std::string f = BuildRequestFrame(1, seq, 0x20, std::string(1032, '\0'));
        if (static_cast<uint8_t>(f[f.size() - 1]) < 0xFD && static_cast<uint8_t>(f[f.size() - 2]) < 0xFD)
            break;
    }
    ASSERT_EQ(BuildStuffedRequest(1, seq, 0x20, std::string(1032, '\0'), nullptr, out), qderr_OK);
    EXPECT_EQ(out.size(), kMaxTxFrame);

    // One more payload byte exceeds the limit: qderr_FrameTooLong and an empty out.
    EXPECT_EQ(BuildStuffedRequest(1, seq, 0x20, std::string(1033, '\0'), nullptr, out),
              qderr_FrameTooLong);
    EXPECT_TRUE(out.empty());
    // Escapes count: 600 bytes of 0xFF are 1200 on the wire.
    EXPECT_EQ(BuildStuffedRequest(1, 1, 0x20, std::string(600, '\xFF'), nullptr, out),
              qderr_FrameTooLong);
    EXPECT_TRUE(out.empty());
}

TEST(BuildStuffedRequest, RefusesAddressesThatDoNotFitTheAddressField) {
    std::string out;
    // 0 and anything above FFFF do not fit two bytes, and -256 does not fit one; FFFF and -255 are
    // the edges that still pass.
    for (int address : {0, 0x10000, 0x10001, -256}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(BuildStuffedRequest(address, 1, 0xA3, "", nullptr, out), qderr_BadAddress);
        EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(BuildStuffedRequest(0xFFFF, 1, 0xA3, "", nullptr, out), qderr_OK);
    EXPECT_EQ(BuildStuffedRequest(-255, 1, 0xA3, "", nullptr, out), qderr_OK);
}

// ---- Answer checks ----

TEST(CheckAnswerFrame, AppliesTheChecksInOrder) {
    const std::string good2 = Answer(Hex("00 00"), 0x11, 0xA3, Hex("01 02"));
    std::string badFcs = good2;
    // Flipping a payload bit breaks only the FCS.
    badFcs[4] ^= 0x01;
    struct Case {
        const char* what;
        std::string frame;
        int address;
        int expected;
    };
    // Checks run in order: length (6 bytes two-byte, 5 one-byte), FCS, address, sequence. So a bad
    // FCS wins over a wrong address, and a wrong address wins over a wrong sequence. Addresses 00
    // 05 and 05 00 pass but 05 05 fails. Reading a two-byte frame one-byte takes its second 00 as
    // the sequence, hence qderr_RxCmdID.
    const std::vector<Case> cases = {
        {"good", good2, 1, qderr_OK},
        {"address 00 05", Answer(Hex("00 05"), 0x11, 0xA3, ""), 1, qderr_OK},
        {"address 05 00", Answer(Hex("05 00"), 0x11, 0xA3, ""), 1, qderr_OK},
        {"address 05 05", Answer(Hex("05 05"), 0x11, 0xA3, ""), 1, qderr_RxAddr},
        {"sequence", Answer(Hex("00 00"), 0x12, 0xA3, ""), 1, qderr_RxCmdID},
        {"5 bytes", good2.substr(0, 5), 1, qderr_RxMinLen},
        {"6 bytes, bad FCS", Hex("00 00 11 A3 00 00"), 1, qderr_RxFCS},
        {"bad FCS, wrong address too", badFcs, 1, qderr_RxFCS},
        {"wrong address and sequence", Answer(Hex("05 05"), 0x12, 0xA3, ""), 1, qderr_RxAddr},
        {"one-byte good", Answer(Hex("00"), 0x11, 0x05, ""), -3, qderr_OK},
        {"one-byte, 4 bytes", Hex("00 11 05 00"), -3, qderr_RxMinLen},
        {"one-byte, address 03", Answer(Hex("03"), 0x11, 0x05, ""), -3, qderr_RxAddr},
        {"one-byte, sequence", Answer(Hex("00"), 0x10, 0x05, ""), -3, qderr_RxCmdID},
        {"two-byte frame read one-byte", Answer(Hex("00 00"), 0x11, 0xA3, ""), -3, qderr_RxCmdID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckAnswerFrame(c.frame, c.address, 0x11), c.expected);
    }
}

// ---- Receiver ----

struct Rx {
    // Records each delivered frame with its check code, against address 1 and sequence 0x11.
    std::vector<std::pair<int, std::string>> frames;
    TAnswerReceiver rx{[this](int check, std::string_view f) { frames.emplace_back(check, f); }};
    Rx() { rx.Expect(1, 0x11); }
};

// A 32-byte preamble of an IP controller: a good frame that is never terminated.
std::string Preamble() {
    std::string p = Hex("00 00 1F 00 05 01 00 01 34 12 78 56 01 00 00 00 02 00 00 00 03 00 00 00 C0 A8 01 FD 60 EA");
    return qdtest::WithFcs(p);
}

TEST(TAnswerReceiver, ByteByByteEqualsOneChunk) {
    const std::string answer = Answer(Hex("00 00"), 0x11, 0xA3, Hex("FE FD FF 01 02 03 04 05"));
    // The stream holds loose bytes, a preamble cut to 33 stuffed bytes with no end byte, the
    // answer, stray bytes around an end byte, a wrong-address answer, a bad-FCS frame and the
    // answer again. Only the four closed frames reach the handler; the cut preamble dies at the
    // next start byte.
    const std::string stream = Hex("00 7E FE 55") + StuffFrame(Preamble()).substr(0, 33) +
                               StuffFrame(answer) + Hex("13 FE FF") +
                               StuffFrame(Answer(Hex("05 05"), 0x11, 0xA3, "")) +
                               StuffFrame(Hex("00 00 11 A3 00 00")) + StuffFrame(answer);
    Rx chunk, bytes;
    chunk.rx.FeedBytes(stream);
    // One byte per call must give the same result, so the receiver keeps its state between
    // FeedBytes calls.
    for (char c : stream) bytes.rx.FeedBytes(std::string_view(&c, 1));
    const std::vector<std::pair<int, std::string>> expected = {
        {qderr_OK, answer}, {qderr_RxAddr, Answer(Hex("05 05"), 0x11, 0xA3, "")},
        {qderr_RxFCS, Hex("00 00 11 A3 00 00")}, {qderr_OK, answer}};
    EXPECT_EQ(chunk.frames, expected);
    EXPECT_EQ(bytes.frames, expected);
}

TEST(TAnswerReceiver, PreambleBeforeAnAnswerIsDiscarded) {
    Rx r;
    ASSERT_EQ(Preamble().size(), 32u);
    const std::string answer = Answer(Hex("00 00"), 0x11, 0xA3, Hex("01 02 03 04 05 06 07 08"));
    std::string preamble = StuffFrame(Preamble());
    preamble.pop_back();  // no end byte: the answer's start byte follows directly
    r.rx.FeedBytes(preamble + StuffFrame(answer));
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].first, qderr_OK);
    EXPECT_EQ(r.frames[0].second, answer);
}

// Streams that must deliver nothing, or exactly the good answer at their end.
TEST(TAnswerReceiver, DropsBrokenFramesAndIgnoresBytesBetweenFrames) {
    const std::string answer = Answer(Hex("00 00"), 0x11, 0xA3, Hex("01"));
    const std::string good = StuffFrame(answer);
    // inner is the stuffed answer without its start and end bytes, used to build the broken
    // variants.
    const std::string inner = good.substr(1, good.size() - 2);
    struct Case {
        const char* what;
        std::string stream;
    };
    // A start byte mid-frame restarts reception. An escape followed by a byte other than 0..2 or
    // by an end byte drops the frame up to the next start. A frame cut off by the stream's end or
    // ending on an escape delivers nothing.
    const std::vector<Case> cases = {
        {"start byte restarts reception", Hex("FD 00 00 11 A3") + good},
        {"bytes and end bytes outside frames", Hex("FE 00 00 11 A3 FE FE") + good},
        {"escape error: rest ignored up to next start", Hex("FD 00 00 FF 03") + inner + Hex("FE") + good},
        {"end byte after escape drops the frame", Hex("FD 00 00 FF FE") + inner + Hex("FE") + good},
        {"escape at the very end", Hex("FD") + inner + Hex("FF")},
        {"unterminated", Hex("FD") + inner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rx r;
        r.rx.FeedBytes(c.stream);
        // Whether one frame is expected is read from the stream itself: only streams ending in
        // good deliver it.
        const bool endsWithGood = c.stream.size() >= good.size() &&
                                  c.stream.compare(c.stream.size() - good.size(), good.size(), good) == 0;
        ASSERT_EQ(r.frames.size(), endsWithGood ? 1u : 0u);
        if (endsWithGood) {
            EXPECT_EQ(r.frames[0].second, answer);
        }
    }
}

TEST(TAnswerReceiver, HoldsAtMost1025Bytes) {
    for (std::size_t length : {kMaxRxFrame, kMaxRxFrame + 1}) {
        SCOPED_TRACE(length);
        Rx r;
        // Address, sequence, code and FCS take 6 bytes, so the unstuffed frame is exactly length
        // bytes; one over kMaxRxFrame is dropped.
        const std::string answer = Answer(Hex("00 00"), 0x11, 0xA3, std::string(length - 6, '\x5A'));
        ASSERT_EQ(answer.size(), length);
        r.rx.FeedBytes(StuffFrame(answer));
        ASSERT_EQ(r.frames.size(), length == kMaxRxFrame ? 1u : 0u);
        // The receiver is usable again afterwards.
        r.rx.FeedBytes(StuffFrame(Answer(Hex("00 00"), 0x11, 0xA3, "")));
        EXPECT_EQ(r.frames.back().first, qderr_OK);
    }
}

TEST(TAnswerReceiver, HandlerMayExpectTheNextExchangeInTheSameChunk) {
    std::vector<int> checks;
    TAnswerReceiver rx;
    // The handler runs inside FeedBytes and calls Expect and Reset there. The second frame in the
    // same chunk must then be checked against sequence 0x12.
    rx.SetHandler([&](int check, std::string_view) {
        checks.push_back(check);
        rx.Expect(1, 0x12);  // the engine sends the next frame from inside the callback
        rx.Reset();
    });
    rx.Expect(1, 0x11);
    rx.FeedBytes(StuffFrame(Answer(Hex("00 00"), 0x11, 0xA3, "")) +
                 StuffFrame(Answer(Hex("00 00"), 0x12, 0xA3, "")));
    EXPECT_EQ(checks, (std::vector<int>{qderr_OK, qderr_OK}));
}

// ---- Plain answers ----

TEST(TAnswerBuffer, ReadsFFBeyondTheLatestPayload) {
    TAnswerBuffer b;
    // After a 300-byte payload and then 3 bytes, every byte past the latest length reads 0xFF,
    // even where the earlier payload was. Decoding a short answer thus sees padding, not stale
    // data.
    b.Assign(std::string(300, '\x01'));
    b.Assign(Hex("0A 0B 0C"));
    EXPECT_EQ(b.length, 3);
    EXPECT_EQ(b.Payload(), Hex("0A 0B 0C"));
    EXPECT_EQ(b.bytes[3], 0xFF);
    EXPECT_EQ(b.bytes[255], 0xFF);
    b.Assign(std::string(2000, '\x01'));  // cut at the buffer size
    EXPECT_EQ(b.length, 1024);
}

TEST(ProcessAnswerFrame, CopiesThePayload) {
    const TAnswerResult r =
        ProcessAnswerFrame(Answer(Hex("00 00"), 0x11, 0xD3, Hex("03 00 01 02 03 04")), 1, false, nullptr, {});
    EXPECT_EQ(r.outcome, TAnswerResult::Outcome::Decode);
    EXPECT_EQ(r.error, 0);
    EXPECT_FALSE(r.encrypted);
    EXPECT_EQ(r.answer.Payload(), Hex("03 00 01 02 03 04"));

    const TAnswerResult empty = ProcessAnswerFrame(Answer(Hex("00 00"), 0x11, 0xD3, ""), 1, false, nullptr, {});
    EXPECT_EQ(empty.outcome, TAnswerResult::Outcome::Decode);
    EXPECT_EQ(empty.answer.length, 0);
}

TEST(ProcessAnswerFrame, Nacks) {
    using O = TAnswerResult::Outcome;
    struct Case {
        const char* what;
        int address;
        std::string payload;  // after the code byte 0x2A
        bool writeKeysPtr;
        O outcome;
        int error;
        int length;
    };
    // In a frame with kNackCode, first bytes 02, 04 and EE end the exchange with that error and an
    // empty answer, while 55 is data. With write_keys_ptr and two-byte addressing the error is
    // reported and the payload still decoded: 03 07 gives error 3 and a 2-byte answer. One-byte
    // addressing ends anyway.
    const std::vector<Case> cases = {
        {"NACK 4 ends the exchange", 1, Hex("04"), false, O::EndWithError, 4, 0},
        {"NACK 2 with more bytes", 1, Hex("02 10"), false, O::EndWithError, 2, 0},
        {"2A 55 is data", 1, Hex("55 01"), false, O::Decode, 0, 2},
        {"2A 55 is data for write_keys_ptr too", 1, Hex("55"), true, O::Decode, 0, 1},
        {"write_keys_ptr decodes on with the code", 1, Hex("03 07"), true, O::Decode, 3, 2},
        {"one-byte addressing ends even write_keys_ptr", -1, Hex("03"), true, O::EndWithError, 3, 0},
        {"code 0xEE", 1, Hex("EE"), false, O::EndWithError, 0xEE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One zero address byte for one-byte addressing and two otherwise, so the sequence and
        // code sit where the address form puts them.
        const std::string field = c.address < 0 ? Hex("00") : Hex("00 00");
        const TAnswerResult r =
            ProcessAnswerFrame(Answer(field, 0x11, kNackCode, c.payload), c.address, c.writeKeysPtr, nullptr, {});
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.answer.length, c.length);
        if (c.outcome == O::Decode) {
            EXPECT_EQ(r.answer.Payload(), c.payload);
        }
    }
}

TEST(ProcessAnswerFrame, OneByteAddressingKeepsAPlain70FirstByte) {
    const auto table = qdtest::TestTable();
    std::vector<std::string> log;
    // With one-byte addressing a first payload byte 70 is plain data: not marked encrypted, passed
    // through unchanged, and nothing logged even though a table is given.
    const TAnswerResult r = ProcessAnswerFrame(Answer(Hex("00"), 0x11, 0x05, Hex("70 00 00 01 02 03 04 05 06")),
                                               -1, false, &table, [&](const std::string& l) { log.push_back(l); });
    EXPECT_EQ(r.outcome, TAnswerResult::Outcome::Decode);
    EXPECT_FALSE(r.encrypted);
    EXPECT_EQ(r.answer.Payload(), Hex("70 00 00 01 02 03 04 05 06"));
    EXPECT_TRUE(log.empty());
}

TEST(ProcessAnswerFrame, ShortFrameNeverReadsPastIt) {
    // Three bytes, shorter than any answer, give qderr_RxMinLen.
    const TAnswerResult r = ProcessAnswerFrame(Hex("00 00 11"), 1, false, nullptr, {});
    EXPECT_EQ(r.outcome, TAnswerResult::Outcome::EndWithError);
    EXPECT_EQ(r.error, qderr_RxMinLen);
}

}  // namespace

// Garbage on the line, rich in control bytes and in frames that carry the
// encryption marker, never makes the receiver or the processing read out of
// bounds (run under the sanitizers).
TEST(TAnswerReceiver, SurvivesGarbage) {
    const auto table = qdtest::TestTable();
    // A fixed-seed linear congruential generator makes the stream identical on every run, with
    // bits 16..23 of the state as each byte.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    std::string stream;
    for (int i = 0; i < 200000; ++i) {
        const uint8_t r = next();
        // About 1 byte in 16 is FD, FE or FF, 1 in 8 is 70, and the rest are random.
        stream.push_back(static_cast<char>(r < 16 ? 0xFD + r % 3 : r < 48 ? 0x70 : next()));
        if (r == 200) {  // now and then a well-formed (possibly encrypted) answer
            std::string payload;
            for (int n = next() % 12; n > 0; --n) payload.push_back(static_cast<char>(next()));
            // Code 70 or 2A with 0 to 11 random payload bytes.
            stream += StuffFrame(Answer(Hex("00 00"), 0x11, next() < 128 ? 0x70 : 0x2A, payload));
        }
    }
    int frames = 0;
    // Each delivered frame is processed under both addressing forms and both write_keys_ptr
    // values, and the answer may never be longer than the frame it came from.
    for (int address : {1, -1}) {
        TAnswerReceiver rx([&](int, std::string_view f) {
            ++frames;
            for (bool writeKeysPtr : {false, true}) {
                const TAnswerResult r = ProcessAnswerFrame(f, address, writeKeysPtr, &table, {});
                EXPECT_LE(static_cast<std::size_t>(r.answer.length), f.size());
            }
        });
        rx.Expect(address, 0x11);
        rx.FeedBytes(stream);
    }
    // Over 100 delivered frames show that the processing was actually reached, not just the
    // receiver.
    EXPECT_GT(frames, 100);
}
