/*
 * Tests TQDEngine through the EngineTest fixture's fake channel and clock. A submitted query is
 * written as a frame, and an answer injected on the channel is matched by its sequence byte. That
 * answer is then handled either by PollStep or by the arrival signal. Each query yields one
 * TQueryDone notice when sent and another when it ends. Run advances fake time to drive time-outs
 * and resends, Finished() lists the notices that end something, and debug collects the engine's
 * log lines. The cases cover framing, retries, NACKs, the 64-slot queue, refusals, command lines,
 * addressing, channel loss, sequence starts, failures inside a round and encrypted frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_qd_engine_fixture.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_cmdline.h"
#include "protocol/qd_engine.h"
#include "protocol/qd_errors.h"

namespace qd {
namespace {

using namespace qd::test;

// ---- Frames and notifications -------------------------------------------------------------

TEST_F(EngineTest, FramesCarryAddressSequenceAndPayload) {
    // The controller answers at once, from inside the write, as a fast line may.
    channel.responder = [&](const TWrittenFrame& f) {
        // Answers with the written frame's own sequence and code while the write is still under
        // way. The trailing true raises the arrival signal, so the exchange finishes before
        // SubmitQuery returns.
        channel.Inject(MakeAnswer(f.Sequence(), f.Code(), ""), {}, true);
    };
    // All sixteen exchanges complete inside their own writes, so nothing queues and the engine
    // ends up idle.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(engine.SubmitQuery(1, "get_version", 1), 0);
    ASSERT_EQ(channel.written.size(), 16u);
    ASSERT_FALSE(engine.IsBusy());

    engine.SubmitQuery(1, "get_version", 1);
    // The sequence byte after the address rises by one between this frame and the next (0x11, then
    // 0x12).
    EXPECT_EQ(BytesToHex(channel.written.back().wire), "FD 00 01 11 A3 DA BD FE");
    engine.SubmitQueryInt(1, "set_time", 1, 0x5F2B4C10);
    // set_time's argument goes out as four little-endian bytes: 0x5F2B4C10 becomes 10 4C 2B 5F.
    EXPECT_EQ(BytesToHex(channel.written.back().wire), "FD 00 01 12 A1 10 4C 2B 5F 5D BA FE");
}

TEST_F(EngineTest, ReportsSentThenEndedWithDecodedAnswer) {
    // Address, command, group, arguments and tags. The tags come back in the notices but are never
    // sent; the payload holds only the argument 03.
    engine.SubmitQuery(0x12, "get_shleif", 4, Values({3}), Values({7}));
    ASSERT_EQ(notes.size(), 1u);
    const TQueryDone& sent = notes[0];
    EXPECT_FALSE(sent.Done);
    EXPECT_EQ(sent.CmdName, "get_shleif");
    // The query text shows the address as four hex digits, arguments after $, tags after @ and the
    // group after =>.
    EXPECT_EQ(sent.QueryText, "[0012], get_shleif$3  @  $7  => 4");
    EXPECT_EQ(sent.Group, 4);
    EXPECT_EQ(sent.Address, 0x12);
    EXPECT_EQ(BytesToHex(channel.written[0].Payload()), "03");
    EXPECT_EQ(channel.written[0].Code(), 0xD3);

    // The six bytes decode as one word, 0x1234 from 34 12, followed by four single bytes; the
    // sender string is passed through to the notice.
    channel.AnswerLast(HexToBytes("34 12 01 02 03 04"), 0xD3, "10.0.0.5:8001");
    EXPECT_TRUE(engine.PollStep());  // busy when the round began
    ASSERT_EQ(notes.size(), 2u);
    const TQueryDone& ended = notes[1];
    EXPECT_TRUE(ended.Done);
    EXPECT_EQ(ended.ErrorCode, 0);
    EXPECT_EQ(ValuesOf(ended.Answer), (std::vector<uint64_t>{0x1234, 1, 2, 3, 4}));
    EXPECT_EQ(ValuesOf(ended.Args), (std::vector<uint64_t>{3}));
    EXPECT_EQ(ValuesOf(ended.Tags), (std::vector<uint64_t>{7}));
    EXPECT_EQ(ended.Sender, "10.0.0.5:8001");
    EXPECT_FALSE(engine.IsBusy());
    EXPECT_FALSE(engine.PollStep());
}

TEST_F(EngineTest, AnswerOfALengthNoFormatMatchesIsAnErrorNamingCommandAndLength) {
    // A 9-byte answer fits none of get_version's answer layouts, so the exchange ends with
    // qderr_RxLength and no values.
    engine.SubmitQuery("get_version", 0);
    channel.AnswerLast(HexToBytes("01 02 03 04 05 06 07 08 09"));  // 9 bytes: no row
    engine.PollStep();
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(Finished()[0].ErrorCode, qderr_RxLength);
    EXPECT_TRUE(Finished()[0].Answer.empty());
    EXPECT_EQ(DoneErrorText(Finished()[0]), "Ответ на get_version неизвестной длины: 9 байт");
    EXPECT_EQ(QueryErrorText(qderr_RxLength), "Ответ неизвестной длины");
    // An empty answer where a value is expected is no success either.
    engine.SubmitQuery("read_key_first", 0);
    // An empty answer to read_key_first is also a length error.
    channel.AnswerLast("");
    engine.PollStep();
    ASSERT_EQ(Finished().size(), 2u);
    EXPECT_EQ(Finished()[1].ErrorCode, qderr_RxLength);
    // A command whose answer is not decoded takes any length, and the next
    // completion carries no text of the last one.
    ASSERT_EQ(engine.SubmitCommandLine("set_time 1", 0), 0);
    channel.AnswerLast(HexToBytes("01 02 03"));
    engine.PollStep();
    ASSERT_EQ(Finished().size(), 3u);
    EXPECT_EQ(Finished()[2].ErrorCode, 0);
    EXPECT_TRUE(Finished()[2].ErrorText.empty());
}

TEST_F(EngineTest, ArrivalSignalHandlesTheAnswerAndStartsTheNextQueuedQuery) {
    engine.SubmitQuery("get_time", 2);
    engine.SubmitQuery("get_adc", 2);
    ASSERT_EQ(channel.written.size(), 1u);
    // No PollStep is needed: the arrival signal alone handles the answer to get_time (code 0x0D)
    // and writes the queued get_adc (code 0x85).
    channel.Inject(MakeAnswer(channel.written[0].Sequence(), 0x0D, HexToBytes("10 4C 2B 5F")), {}, true);
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(ValuesOf(Finished()[0].Answer), (std::vector<uint64_t>{0x5F2B4C10}));
    ASSERT_EQ(channel.written.size(), 2u);
    EXPECT_EQ(channel.written[1].Code(), 0x85);
}

// ---- Time-outs and retries ----------------------------------------------------------------

struct TimeoutCase {
    // The command to submit, which also names the generated test.
    const char* name;
    // Resends allowed after the first transmission.
    int retries;
    // The time-out expected for this command, with the floor already applied.
    uint64_t timeoutMs;
    uint64_t floorMs = 0;  // the slow-link floor of every time-out
};
// Lets gtest print a case readably in failure messages.
void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.name << ", " << c.retries << " retries, " << c.timeoutMs << " ms, floor " << c.floorMs;
}

class EngineTimeoutTest : public EngineTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(EngineTimeoutTest, SilentControllerCostsRetriesPlusOneTransmissions) {
    const TimeoutCase c = GetParam();
    engine.SetRetries(c.retries);
    engine.SetAnswerTimeoutFloorMs(c.floorMs);
    engine.SubmitQuery(c.name, 1);
    // Each round waits exactly the time-out and checks that nothing new went out. One more
    // millisecond then triggers the resend, or after the last transmission the failure, so the
    // time-out must be exceeded, not merely reached.
    for (int sent = 1; sent <= c.retries + 1; ++sent) {
        Run(c.timeoutMs);  // exactly the time-out: nothing yet
        ASSERT_EQ(channel.written.size(), static_cast<std::size_t>(sent)) << c.name;
        ASSERT_TRUE(Finished().empty());
        Run(1);
    }
    EXPECT_EQ(channel.written.size(), static_cast<std::size_t>(c.retries + 1));
    // Resends repeat the first frame byte for byte, sequence included.
    for (const auto& w : channel.written) EXPECT_EQ(w.wire, channel.written[0].wire);  // same bytes
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(Finished()[0].ErrorCode, qderr_COMMTimeout);
    EXPECT_EQ(Finished()[0].CmdName, c.name);
    // Resends are not announced: one "sent" notice only.
    EXPECT_EQ(notes.size(), 2u);
    // Nothing more is sent once the exchange has ended.
    Run(10000);
    EXPECT_EQ(channel.written.size(), static_cast<std::size_t>(c.retries + 1));
}

INSTANTIATE_TEST_SUITE_P(ByCommand, EngineTimeoutTest,
                         ::testing::Values(TimeoutCase{"get_version", 5, 50},
                                           TimeoutCase{"get_outs", 0, 100},
                                           TimeoutCase{"erase_keys", 1, 5000},
                                           TimeoutCase{"fw_prepare", 2, 500},
                                           TimeoutCase{"read_key_next", 0, 1000},
                                           TimeoutCase{"QD243_erase_keys", 0, 1000},
                                           // A floor lengthens the shorter time-outs only.
                                           TimeoutCase{"get_version", 1, 300, 300},
                                           TimeoutCase{"get_outs", 0, 300, 300},
                                           TimeoutCase{"erase_keys", 0, 5000, 300}),
                         [](const ::testing::TestParamInfo<TimeoutCase>& p) {
                             // get_version appears twice, so the floored cases get a suffix to
                             // keep the test names unique.
                             std::string name = p.param.name;
                             if (p.param.floorMs) name += "_floor" + std::to_string(p.param.floorMs);
                             return name;
                         });

TEST_F(EngineTest, DefaultRetriesAreFive) {
    EXPECT_EQ(engine.Retries(), 5);
    engine.SubmitQuery("get_time", 1);
    // get_time's time-out is 50 ms: six transmissions each waiting 51 ms to pass it, plus 100 ms
    // of slack, 406 ms in all.
    Run(6 * 51 + 100);
    EXPECT_EQ(channel.written.size(), 6u);
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(Finished()[0].ErrorCode, qderr_COMMTimeout);
}

TEST_F(EngineTest, AnswerAfterRetryEndsTheExchange) {
    engine.SubmitQuery("get_time", 1);
    // 51 ms passes the first 50 ms time-out, so the resend is already out.
    Run(51);
    ASSERT_EQ(channel.written.size(), 2u);
    // An answer to the resend completes the exchange and stops any further resends.
    channel.AnswerLast(HexToBytes("00 00 00 00"));
    engine.PollStep();
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(Finished()[0].ErrorCode, 0);
    Run(1000);
    EXPECT_EQ(channel.written.size(), 2u);
}

// ---- NACKs -----------------------------------------------------------------------------------

TEST_F(EngineTest, NackEndsTheExchangeAtOnceWithoutRetries) {
    // Whatever NACK byte arrives becomes the error code as it stands, with no answer and no resend
    // even after 2 s.
    for (int nackCode : {2, 4, 6, 200}) {
        const auto nack = static_cast<uint8_t>(nackCode);
        notes.clear();
        channel.written.clear();
        engine.SubmitQuery("get_door", 4, Values({1}));
        channel.NackLast(nack);
        engine.PollStep();
        Run(2000);
        ASSERT_EQ(Finished().size(), 1u) << int(nack);
        EXPECT_EQ(Finished()[0].ErrorCode, nack);
        EXPECT_TRUE(Finished()[0].Answer.empty());
        EXPECT_EQ(channel.written.size(), 1u);
    }
}

TEST_F(EngineTest, StarFollowedBy55IsData) {
    engine.SubmitQuery("get_mode", 4);
    // A frame carrying the NACK code with payload 0x55 is taken as data, giving get_mode the value
    // 0x55.
    channel.AnswerLast(HexToBytes("55"), kNackCode);
    engine.PollStep();
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(Finished()[0].ErrorCode, 0);
    EXPECT_EQ(ValuesOf(Finished()[0].Answer), (std::vector<uint64_t>{0x55}));
}

// ---- Queue and refusals ---------------------------------------------------------------------

TEST_F(EngineTest, SixtyFifthPendingQueryIsRefusedAndTheExchangeGoesOn) {
    engine.SubmitQuery("get_time", 2);
    // get_time is already on the line, so these 64 queries fill the queue.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(engine.SubmitQuery("get_shleif", 4, Values({1})), 0);
    // The 65th is refused at once with qderr_QueueFull and a notice; its argument 65 shows as $41
    // in the query text.
    EXPECT_EQ(engine.SubmitQuery("get_shleif", 4, Values({65}), Values({9})), qderr_QueueFull);
    ASSERT_EQ(Finished().size(), 1u);
    const TQueryDone refusal = Finished()[0];
    EXPECT_EQ(refusal.ErrorCode, qderr_QueueFull);
    EXPECT_EQ(refusal.CmdName, "get_shleif");
    EXPECT_EQ(refusal.QueryText, "[0001], get_shleif$41  @  $9  => 4");
    EXPECT_EQ(engine.QueueSize(), 64u);
    EXPECT_TRUE(engine.IsBusy());

    // Answering the running query also sends the head of the queue in the same round, leaving 63
    // queued.
    channel.AnswerLast(HexToBytes("00 00 00 00"));
    engine.PollStep();
    ASSERT_EQ(Finished().size(), 2u);
    EXPECT_EQ(Finished()[1].CmdName, "get_time");
    EXPECT_EQ(Finished()[1].ErrorCode, 0);
    EXPECT_EQ(channel.written.size(), 2u);  // the head of the queue went out in the same round
    EXPECT_EQ(engine.QueueSize(), 63u);
}

TEST_F(EngineTest, BackgroundQueryIsNeverQueuedTwice) {
    engine.SubmitQuery("get_version", 0);  // running
    // The ! marks a background query. A second identical background query is dropped without a
    // notice, while plain duplicates are both queued, taking the queue from 1 to 3.
    engine.SubmitQuery("!get_time", 2);
    engine.SubmitQuery("!get_time", 2);
    EXPECT_EQ(engine.QueueSize(), 1u);
    engine.SubmitQuery("get_time", 2);
    engine.SubmitQuery("get_time", 2);
    EXPECT_EQ(engine.QueueSize(), 3u);
    EXPECT_TRUE(Finished().empty());  // dropped silently

    channel.AnswerLast("");
    engine.PollStep();
    ASSERT_EQ(notes.size(), 3u);
    // The first two notices belong to get_version; the third is the sent notice for the background
    // get_time.
    EXPECT_EQ(notes[2].CmdName, "get_time");  // the "!" is not part of the name
    EXPECT_EQ(notes[2].QueryText, "[0001], !get_time  @    => 2");
}

TEST_F(EngineTest, RefusalsAreNotifiedOnceAndLeaveTheExchangeAlone) {
    engine.SubmitQuery("get_time", 2);
    notes.clear();
    struct Case {
        int address;
        const char* name;
        int error;
    };
    // Addresses 0, -256 and 0x10000 are out of range. Names are case-sensitive, and a ! prefix
    // does not make an unknown name known.
    for (const Case& c : {Case{0, "get_time", qderr_BadAddress}, Case{-256, "get_time", qderr_BadAddress},
                          Case{0x10000, "get_time", qderr_BadAddress}, Case{1, "Get_Time", qderr_CmdUnknown},
                          Case{1, "!no_such_command", qderr_CmdUnknown}}) {
        notes.clear();
        // Each refusal is reported exactly once, echoing address, group and arguments, and leaves
        // the running get_time and the empty queue untouched.
        EXPECT_EQ(engine.SubmitQuery(c.address, c.name, 3, Values({1})), c.error) << c.name;
        ASSERT_EQ(notes.size(), 1u) << c.name;
        EXPECT_TRUE(notes[0].Done);
        EXPECT_EQ(notes[0].ErrorCode, c.error);
        EXPECT_EQ(notes[0].Address, c.address);
        EXPECT_EQ(notes[0].Group, 3);
        EXPECT_EQ(ValuesOf(notes[0].Args), (std::vector<uint64_t>{1}));
    }
    EXPECT_TRUE(engine.IsBusy());
    EXPECT_EQ(engine.QueueSize(), 0u);
    channel.AnswerLast(HexToBytes("00 00 00 00"));
    engine.PollStep();
    EXPECT_EQ(Finished().back().CmdName, "get_time");
}

TEST_F(EngineTest, ARefusedAddressIsNamedWithTheReasonInTheDebugLog) {
    // SetAddress accepts address 0, but submission refuses it and writes the refusal, with its
    // reason and query text, to the debug log.
    ASSERT_EQ(engine.SetAddress("0000"), 0);  // taken; every submission to it is refused
    EXPECT_EQ(engine.SubmitQuery("get_time", 2), qderr_BadAddress);
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0], "Ошибка 1006. " + BadAddressText(0) + " — [0000], get_time  @    => 2");

    debug.clear();
    const std::string huge(1 << 20, 'z');
    // A 1 MiB address string is refused and logged in under 400 bytes, with the text cut to 80
    // characters; the previous address stays in place.
    EXPECT_EQ(engine.SetAddress(huge), qderr_BadAddress);
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_LT(debug[0].size(), 400u);
    EXPECT_NE(debug[0].find("Адрес \"" + std::string(80, 'z') + "…\" не прочитан"), std::string::npos);
    EXPECT_EQ(engine.GetAddress(), 0);
}

TEST_F(EngineTest, ClosedChannelRefusesBackgroundPollsAndSendsNothing) {
    // Background polls on a closed channel are refused with a notice that names the command
    // without its !.
    channel.open = false;
    EXPECT_EQ(engine.SubmitQuery("!get_time", 2), qderr_CannelNotOpened);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].ErrorCode, qderr_CannelNotOpened);
    EXPECT_EQ(notes[0].CmdName, "get_time");
    // A plain query is not announced, but the caller learns nothing went out.
    EXPECT_EQ(engine.SubmitQuery("get_time", 2), qderr_CannelNotOpened);
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_TRUE(channel.written.empty());
    EXPECT_EQ(engine.QueueSize(), 0u);
}

// ---- Command lines and addresses ------------------------------------------------------------

TEST_F(EngineTest, CommandLines) {
    const TDateTime now = EncodeDateTime(2021, 12, 25, 8, 30, 0);
    struct Case {
        const char* line;
        const char* addressBytes;
        uint8_t code;
        std::string payload;
        std::size_t tags;
    };
    const Case cases[] = {
        {"5.get_version2 1", "00 05", 0xA3, "01", 0},
        {"$1F.get_time", "00 1F", 0x0D, "", 0},
        {"get_version|3", "00 01", 0xA3, "", 1},
        {"set_time @now", "00 01", 0xA1, BytesToHex(LittleEndianBytes(DateTimeToDevTime(now), 4)), 0},
        {"set_time @01-01-10_00:00:00", "00 01", 0xA1, "00 00 00 00", 0},
        {"get_shleif 3 abc", "00 01", 0xD3, "03", 0},
        {"mask_shleif 3,,|\"a, b\" 4", "00 01", 0xDB, "03 00", 2},
    };
    for (const Case& c : cases) {
        notes.clear();
        channel.written.clear();
        // Leaves no exchange running, so each line is written at once rather than queued behind
        // the one before.
        engine.WaitIdle(0);
        ASSERT_EQ(engine.SubmitCommandLine(c.line, 1), 0) << c.line;
        ASSERT_EQ(channel.written.size(), 1u) << c.line;
        const TWrittenFrame& w = channel.written[0];
        EXPECT_EQ(BytesToHex(w.frame.substr(0, 2)), c.addressBytes) << c.line;
        EXPECT_EQ(w.Code(), c.code) << c.line;
        EXPECT_EQ(BytesToHex(w.Payload()), c.payload) << c.line;
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].Tags.size(), c.tags) << c.line;
    }
    // The quoted tag keeps its comma and loses its quotes.
    EXPECT_EQ(notes[0].Tags[0].Text, "a, b");
    engine.WaitIdle(0);
    notes.clear();
    engine.SubmitCommandLine("get_shleif 3 abc", 1);
    EXPECT_EQ(notes[0].QueryText, "[0001], get_shleif$3, \"abc\"  @    => 1");
}

TEST_F(EngineTest, BadCommandLineThrowsAndSendsNothing) {
    // A bad date, a bare hex number without $, 17 hex digits, 256 for a byte argument, and text in
    // a background line all fail before anything is sent or notified.
    for (const char* line : {"set_time @32-01-10_00:00:00", "set_time 5F2B4C10", "find_key $12345678901234567",
                             "get_shleif 256", "!get_shleif abc"}) {
        EXPECT_THROW(engine.SubmitCommandLine(line, 1), ConvertError) << line;
        EXPECT_TRUE(channel.written.empty()) << line;
        EXPECT_TRUE(notes.empty()) << line;
    }
    // With an exchange in progress and a query queued, a refused line touches neither.
    engine.SubmitQuery("get_time", 1);
    engine.SubmitQuery("get_adc", 1);
    notes.clear();
    // The line is refused before any engine state changes.
    EXPECT_THROW(engine.SubmitCommandLine("set_time 5F2B4C10", 1), ArgumentError);
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(engine.IsBusy());
    EXPECT_EQ(engine.QueueSize(), 1u);
    EXPECT_EQ(channel.written.size(), 1u);
}

TEST_F(EngineTest, SetAddressReadsHexAndPicksTheAddressWidth) {
    // Four hex digits select two-byte addressing with a positive address. One or two digits select
    // one-byte addressing, held as a negative number. Unreadable or empty text leaves the address
    // as it was.
    EXPECT_EQ(engine.SetAddress("0001"), 0);
    EXPECT_EQ(engine.GetAddress(), 1);
    EXPECT_EQ(engine.SetAddress("1"), 0);
    EXPECT_EQ(engine.GetAddress(), -1);
    EXPECT_EQ(engine.SetAddress("00FC"), 0);
    EXPECT_EQ(engine.GetAddress(), 0xFC);
    EXPECT_EQ(engine.SetAddress("FC"), 0);
    EXPECT_EQ(engine.GetAddress(), -0xFC);
    EXPECT_EQ(engine.SetAddress("zz"), qderr_BadAddress);
    EXPECT_EQ(engine.GetAddress(), -0xFC);
    EXPECT_EQ(engine.SetAddress(""), qderr_BadAddress);
    EXPECT_EQ(engine.GetAddress(), -0xFC);
}

TEST_F(EngineTest, SetAddressDropsTheExchangeAndTheQueue) {
    engine.SubmitQuery("get_time", 2);
    engine.SubmitQuery("get_adc", 2);
    // Changing the address drops the running exchange and the queue without notices, and no resend
    // follows.
    engine.SetAddress("0002");
    EXPECT_FALSE(engine.IsBusy());
    EXPECT_EQ(engine.QueueSize(), 0u);
    Run(2000);
    EXPECT_EQ(channel.written.size(), 1u);
    EXPECT_TRUE(Finished().empty());
}

TEST_F(EngineTest, OneByteAddressing) {
    engine.SetAddress("07");
    engine.SubmitQuery("QD243_get_version", 2);
    ASSERT_EQ(channel.written.size(), 1u);
    const TWrittenFrame& w = channel.written[0];
    // One-byte addressing shifts the frame: the address is byte 0 and the code byte 1. The query
    // text then shows "[07] " with no comma.
    EXPECT_EQ(w.Byte(0), 0x07);
    EXPECT_EQ(w.Code(1), 0x11);
    EXPECT_EQ(notes[0].QueryText, "[07] QD243_get_version  @    => 2");
    // The 10-byte answer decodes into 6 items, and the notice reports the address as -7.
    channel.Inject(MakeAnswer(w.Sequence(1), 0x11, HexToBytes("01 00 41 42 43 44 05 00 06 07"), 1));
    engine.PollStep();
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(Finished()[0].Answer.size(), 6u);
    EXPECT_EQ(Finished()[0].Address, -7);
}

// ---- Channel -------------------------------------------------------------------------------------

TEST_F(EngineTest, OpeningAsksForTheVersionUnlessQuiet) {
    struct Case {
        const char* address;
        bool quiet;
        const char* name;
    };
    // A two-byte address opens with a background get_version in group 0, a one-byte address opens
    // with QD243_get_version, and a quiet open sends nothing.
    for (const Case& c : {Case{"0001", false, "get_version"}, Case{"01", false, "QD243_get_version"},
                          Case{"0001", true, nullptr}}) {
        engine.SetAddress(c.address);
        engine.CloseChannel();
        notes.clear();
        std::string error;
        ASSERT_TRUE(engine.OpenChannel(c.quiet, &error)) << error;
        EXPECT_TRUE(engine.IsChannelOpen());
        if (!c.name) {
            EXPECT_TRUE(notes.empty());
            continue;
        }
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].CmdName, c.name);
        EXPECT_EQ(notes[0].Group, 0);
        EXPECT_NE(notes[0].QueryText.find(std::string("!") + c.name), std::string::npos);
    }
}

TEST_F(EngineTest, OpenFailureGivesTheChannelsReason) {
    channel.open = false;
    channel.failOpen = true;
    std::string error;
    EXPECT_FALSE(engine.OpenChannel(false, &error));
    // The channel's own reason is passed back, and a failed open sends no version query.
    EXPECT_EQ(error, "порт занят");
    EXPECT_TRUE(notes.empty());
}

TEST_F(EngineTest, VanishedChannelEndsTheExchangeAndKeepsTheQueue) {
    engine.SubmitQuery("get_time", 2);
    engine.SubmitQuery("get_adc", 2);
    channel.open = false;  // adapter unplugged
    // With the channel gone, PollStep returns false, ends get_time with qderr_CannelNotOpened and
    // keeps get_adc queued and unsent.
    EXPECT_FALSE(engine.PollStep());
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(Finished()[0].CmdName, "get_time");
    EXPECT_EQ(Finished()[0].ErrorCode, qderr_CannelNotOpened);
    EXPECT_EQ(engine.QueueSize(), 1u);
    Run(100);
    EXPECT_EQ(channel.written.size(), 1u);

    // After a quiet reopen, the next round sends the queued get_adc.
    ASSERT_TRUE(engine.OpenChannel(true));
    engine.PollStep();
    ASSERT_EQ(channel.written.size(), 2u);
    EXPECT_EQ(channel.written[1].Code(), 0x85);
}

TEST_F(EngineTest, ClosingTheChannelEndsTheExchange) {
    engine.SubmitQuery("get_time", 2);
    engine.CloseChannel();
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(Finished()[0].ErrorCode, qderr_CannelNotOpened);
    EXPECT_FALSE(engine.IsBusy());
}

// ---- Line errors and late answers -----------------------------------------------------------------

TEST_F(EngineTest, LineErrorsAreNoticesThatDoNotEndTheExchange) {
    engine.SetAddress("0003");
    engine.SubmitQuery("get_time", 2);
    const uint8_t seq = channel.written[0].Sequence();
    std::string badFcs = MakeAnswer(seq, 0x0D, HexToBytes("01 02 03 04"));
    // Flipping one bit spoils the frame check.
    badFcs[5] = static_cast<char>(badFcs[5] ^ 0x01);
    channel.Inject(badFcs);
    channel.Inject(HexToBytes("FD 00 00 FE"));                         // too short
    channel.Inject(MakeAnswer(static_cast<uint8_t>(seq + 1), 0x0D, "")); // wrong sequence: silent
    engine.PollStep();
    channel.onLineError(qderr_LineFrame);

    // Line errors, including one raised by the channel itself, arrive as notices with group -1,
    // the current address and no command, and the exchange stays open.
    ASSERT_EQ(Finished().size(), 3u);
    const int expected[] = {qderr_RxFCS, qderr_RxMinLen, qderr_LineFrame};
    for (int i = 0; i < 3; ++i) {
        const TQueryDone n = Finished()[static_cast<std::size_t>(i)];
        EXPECT_EQ(n.ErrorCode, expected[i]);
        EXPECT_EQ(n.Group, -1);
        EXPECT_EQ(n.Address, 3);
        EXPECT_TRUE(n.CmdName.empty());
        EXPECT_TRUE(n.QueryText.empty());
        EXPECT_TRUE(n.Args.empty() && n.Tags.empty() && n.Answer.empty());
    }
    EXPECT_TRUE(engine.IsBusy());
    channel.AnswerLast(HexToBytes("01 02 03 04"));
    engine.PollStep();
    ASSERT_EQ(Finished().size(), 4u);
    EXPECT_EQ(Finished()[3].CmdName, "get_time");
    EXPECT_EQ(Finished()[3].ErrorCode, 0);
}

TEST_F(EngineTest, EveryAnswerToTheLastFrameIsReported) {
    // Every answer that matches the last frame's sequence is reported with its own sender, however
    // many arrive and however late, and none causes a resend. The 16 payload bytes give 5 items.
    engine.SubmitQuery(0xFCFC, "get_version2", 0, Values({1}));
    const uint8_t seq = channel.written[0].Sequence();
    const std::string payload = HexToBytes("01 00 02 00 0A 00 00 00 0B 00 00 00 0C 00 00 00");
    channel.Inject(MakeAnswer(seq, 0xA3, payload), "10.0.0.5:8001");
    channel.Inject(MakeAnswer(seq, 0xA3, payload), "10.0.0.6:8001");
    engine.PollStep();
    Run(500);  // a later answer: still reported, and nothing is resent
    channel.Inject(MakeAnswer(seq, 0xA3, payload), "10.0.0.7:8001");
    engine.PollStep();
    ASSERT_EQ(Finished().size(), 3u);
    EXPECT_EQ(Finished()[0].Sender, "10.0.0.5:8001");
    EXPECT_EQ(Finished()[1].Sender, "10.0.0.6:8001");
    EXPECT_EQ(Finished()[2].Sender, "10.0.0.7:8001");
    for (const auto& n : Finished()) {
        EXPECT_EQ(n.CmdName, "get_version2");
        EXPECT_EQ(n.Answer.size(), 5u);
    }
    EXPECT_EQ(channel.written.size(), 1u);

    // Once the next frame is out, old answers fail the sequence check.
    engine.SubmitQuery("get_time", 2);
    channel.Inject(MakeAnswer(seq, 0xA3, payload), "10.0.0.8:8001");
    engine.PollStep();
    EXPECT_EQ(Finished().size(), 3u);
}

// ---- Where the sequence byte starts ---------------------------------------------------------------

TEST_F(EngineTest, EveryOpenStartsTheSequenceAtADrawnByte) {
    std::vector<uint8_t> draws = {0x00, 0x41, 0xC7, 0xFF};  // the first when the source is set
    std::size_t next = 0;
    // std::min keeps returning the last draw once the list runs out.
    engine.SetSequenceSource([&] { return draws[std::min(next++, draws.size() - 1)]; });
    channel.open = false;
    // Each open draws; the first frame after it carries the byte after the draw (0xFF wraps to 0).
    for (const int expected : {0x42, 0xC8, 0x00}) {
        ASSERT_TRUE(engine.OpenChannel(true));
        channel.written.clear();
        engine.SubmitQuery("get_time", 1);
        engine.SubmitQuery("get_adc", 1);  // queued: follows with the next byte
        ASSERT_EQ(channel.written.size(), 1u);
        EXPECT_EQ(channel.written[0].Sequence(), expected);
        channel.AnswerLast(HexToBytes("01 02 03 04"), 0x0D);
        engine.PollStep();
        ASSERT_EQ(channel.written.size(), 2u);
        // The queued frame follows with the next byte.
        EXPECT_EQ(channel.written[1].Sequence(), expected + 1);
        engine.WaitIdle(0);
        engine.CloseChannel();
    }
}

TEST_F(EngineTest, ALateAnswerOfAnEarlierRunIsNotTakenByTheNextOne) {
    // Run 1 asks for the time and gives up; its answer is still on the line
    // when run 2 (the next open) asks for the key count.
    std::vector<uint8_t> draws = {0x00, 0x10, 0x9A};  // the first when the source is set
    std::size_t next = 0;
    engine.SetSequenceSource([&] { return draws[std::min(next++, draws.size() - 1)]; });
    channel.open = false;
    ASSERT_TRUE(engine.OpenChannel(true));
    engine.SetRetries(0);
    engine.SubmitQuery("get_time", 1);
    const uint8_t run1 = channel.written.back().Sequence();
    Run(200);
    ASSERT_EQ(Finished().back().ErrorCode, qderr_COMMTimeout);
    engine.CloseChannel();

    notes.clear();
    ASSERT_TRUE(engine.OpenChannel(true));
    engine.SubmitQuery("get_keys_count", 1);
    const uint8_t run2 = channel.written.back().Sequence();
    // The two runs start from different draws, so their sequence bytes differ.
    ASSERT_NE(run1, run2);
    channel.Inject(MakeAnswer(run1, 0x0D, HexToBytes("10 4C 2B 5F")));  // the clock, late
    engine.PollStep();
    // The late answer's sequence matches nothing current, so it is ignored and the exchange stays
    // open.
    EXPECT_TRUE(Finished().empty());
    EXPECT_TRUE(engine.IsBusy());
    channel.AnswerLast(HexToBytes("05 00"));
    engine.PollStep();
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(Finished()[0].CmdName, "get_keys_count");
    EXPECT_EQ(Finished()[0].ErrorCode, 0);
}

TEST(EngineSequence, TheSystemSourceGivesDifferentStarts) {
    // Without a source of its own the engine draws from the random device:
    // eight opens all landing on one byte would happen once in 256^7.
    TFakeClock clock;
    TFakeChannel channel;
    TQDEngine engine(clock, {});
    engine.SetChannel(&channel);
    std::set<uint8_t> starts;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(engine.OpenChannel(true));
        starts.insert(engine.Sequence());
        engine.CloseChannel();
    }
    EXPECT_GT(starts.size(), 1u);
}

// ---- Failures inside a round --------------------------------------------------------------------

TEST_F(EngineTest, ExceptionInARoundGoesToTheDebugLogAndTheEngineCarriesOn) {
    // A decoder that throws for one command only.
    engine.SetAnswerDecoders([](std::string_view name, const TAnswerBuffer&, TQDDataArray&, const TLogFn&) {
        if (name == "get_status_arm") throw std::runtime_error("decoder broke");
    });
    engine.SetRetries(0);
    engine.SubmitQuery("get_status_arm", 2);
    channel.AnswerLast(std::string(13, '\0'));
    engine.PollStep();
    // The exception's message becomes the only debug line, and the answer is discarded.
    EXPECT_EQ(debug, (std::vector<std::string>{"decoder broke"}));
    // The exchange got no usable answer: it ends by its time-out, so its caller hears of it.
    Run(101);
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(Finished()[0].CmdName, "get_status_arm");
    EXPECT_EQ(Finished()[0].ErrorCode, qderr_COMMTimeout);

    // A completion handler that submits a bad command line inside the round.
    engine.SetAnswerDecoders({});
    // The handler's bad command line throws ConvertError inside the round, and that error also
    // lands in the debug log.
    onDone = [this](const TQueryDone& d) {
        if (d.Done && d.CmdName == "get_time") engine.SubmitCommandLine("set_time @99-99-99_00:00:00", 1);
    };
    engine.SubmitQuery("get_time", 2);
    channel.AnswerLast(HexToBytes("00 00 00 00"));
    engine.PollStep();
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_FALSE(debug[1].empty());

    // Both rounds left the engine idle and working.
    onDone = nullptr;
    notes.clear();
    engine.SubmitQuery("get_adc", 2);
    channel.AnswerLast(std::string(14, '\0'));
    engine.PollStep();
    ASSERT_EQ(Finished().size(), 1u);
    // 14 zero bytes decode into get_adc's 7 items, so decoding works again.
    EXPECT_EQ(Finished()[0].Answer.size(), 7u);
}

// ---- Special answers -------------------------------------------------------------------------------

TEST_F(EngineTest, ReadMemReturnsTheRequestedLengthPaddedWithFF) {
    // read_mem with argument 0x1000 and tags 0 and 8: the five answer bytes are padded with 0xFF
    // to 8 and returned as one text item.
    engine.SubmitQuery("read_mem", 2, Values({0x1000}), Values({0, 8}));
    channel.AnswerLast(HexToBytes("01 02 03 04 05"));
    engine.PollStep();
    ASSERT_EQ(Finished().size(), 1u);
    ASSERT_EQ(Finished()[0].Answer.size(), 1u);
    EXPECT_EQ(BytesToHex(Finished()[0].Answer[0].Text), "01 02 03 04 05 FF FF FF");
}

TEST_F(EngineTest, DecoderHookSeesTheNameTheBufferAndTheDecodedValues) {
    std::string seenName;
    int seenLength = -1;
    engine.SetAnswerDecoders([&](std::string_view name, const TAnswerBuffer& answer, TQDDataArray& values,
                                 const TLogFn&) {
        seenName = name;
        seenLength = answer.length;
        ASSERT_EQ(values.size(), 1u);
        // Values set by the hook reach the ended notice.
        values[0].Texts = {"Взят"};
    });
    engine.SubmitQuery("get_st_zones", 2);
    channel.AnswerLast(HexToBytes("05"));
    engine.PollStep();
    EXPECT_EQ(seenName, "get_st_zones");
    EXPECT_EQ(seenLength, 1);
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(Finished()[0].Answer[0].Texts, (TStringArray{"Взят"}));
}

TEST_F(EngineTest, EncryptedRequestsAndAnswers) {
    TCipherTable table{};
    // Any table of 6-bit values will do, since the test only needs the engine and StreamCipher to
    // agree.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>((i * 5 + 3) % 64);
    engine.SetCipherTable(table);
    engine.SetEncryption(true);
    engine.SubmitQuery("get_time", 2);
    // With encryption on, the byte where the code normally sits carries kEncryptedMarker.
    EXPECT_EQ(channel.written[0].Byte(3), kEncryptedMarker);

    // The answer is read with the table even after the switch went off.
    engine.SetEncryption(false);
    // The plain inner part holds the code 0x0D and the clock value. It gets its own complemented
    // Fcs16, low byte first, before the outer frame check is added and the frame is stuffed.
    const std::string plain = HexToBytes("04 0D 10 4C 2B 5F");
    const uint16_t check = static_cast<uint16_t>(~Fcs16(plain));
    std::string frame = HexToBytes("00 00");
    frame += static_cast<char>(channel.written[0].Sequence());
    frame += HexToBytes("70 00 00") + StreamCipher(table, plain);
    frame += static_cast<char>(check & 0xFF);
    frame += static_cast<char>(check >> 8);
    const uint16_t fcs = static_cast<uint16_t>(~Fcs16(frame));
    frame += static_cast<char>(fcs & 0xFF);
    frame += static_cast<char>(fcs >> 8);
    channel.Inject(StuffFrame(frame));
    engine.PollStep();
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(ValuesOf(Finished()[0].Answer), (std::vector<uint64_t>{0x5F2B4C10}));
}

}  // namespace
}  // namespace qd
