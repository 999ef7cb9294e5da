// Multi-frame transfers: the key list writes and the firmware upload slot.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/qd_engine.h"
#include "protocol/qd_errors.h"
#include "protocol/qd_key_records.h"
#include "test_qd_engine_fixture.h"

namespace qd {
namespace {

using namespace qd::test;

TQDDataItem Key(uint64_t code, std::vector<int32_t> numbers) {
    TQDDataItem key;
    key.Value = code;
    key.Numbers = std::move(numbers);
    return key;
}

// Each key gets the two fixed numbers 0x11223344 and 0x55667788, then 1, 2, 3… until it holds
// valuesPerKey numbers, so 11 gives two fixed plus 1..9; a count below two still leaves both fixed
// numbers, and key codes rise by one per index.
std::shared_ptr<TKeyWriteList> Keys(std::size_t count, std::size_t valuesPerKey) {
    auto list = std::make_shared<TKeyWriteList>();
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<int32_t> numbers = {0x11223344, 0x55667788};
        for (int32_t n = 1; numbers.size() < valuesPerKey; ++n) numbers.push_back(n);
        list->push_back(Key(0x0102030405060708 + i, numbers));
    }
    return list;
}

// The start time the fixture's SetNow returns, written day-month-year as the engine logs it.
const std::string kWhen = "25-12-21 08:30:00";

TEST(KeyRecords, Layouts) {
    // Classic layout traced: eight code bytes low byte first, the two fixed numbers as four
    // little-endian bytes each, then the nine small numbers one byte each, 25 bytes in all.
    const TQDDataItem classic = (*Keys(1, 11))[0];
    EXPECT_EQ(BytesToHex(PackClassicKeyRecord(classic)),
              "08 07 06 05 04 03 02 01 44 33 22 11 88 77 66 55 01 02 03 04 05 06 07 08 09");
    // Twelve values give the extended layout, which is the classic one plus one more single-byte
    // value (0A).
    const TQDDataItem extended = (*Keys(1, 12))[0];
    EXPECT_EQ(BytesToHex(PackExtendedKeyRecord(extended)),
              "08 07 06 05 04 03 02 01 44 33 22 11 88 77 66 55 01 02 03 04 05 06 07 08 09 0A");
    // The QD243 layout puts the four numbers in the order 1, 3, 2, 4, one byte each, after the
    // code and pads with four zero bytes to 16.
    const TQDDataItem qd243 = Key(0x0102030405060708, {1, 2, 3, 4});
    EXPECT_EQ(BytesToHex(PackQD243KeyRecord(qd243)), "08 07 06 05 04 03 02 01 01 03 02 04 00 00 00 00");
    // A short entry never reads past its values.
    EXPECT_EQ(PackClassicKeyRecord(Key(1, {})).size(), kClassicKeyRecordSize);
    // A negative number is cut to its low byte, so -1 lands as FF at offset 8, straight after the
    // code.
    EXPECT_EQ(PackQD243KeyRecord(Key(1, {-1})).substr(8, 1), "\xFF");
}

TEST_F(EngineTest, KeyWriteSendsOneRecordPerFrameAndReportsProgress) {
    // Submitting returns 0 and puts only the first key on the wire; each further key goes out only
    // after the previous frame is answered.
    ASSERT_EQ(engine.SubmitKeyWrite("write_keys_ptr", Keys(3, 11), 5), 0);
    EXPECT_EQ(search, (std::vector<std::string>{"Запись 3 ключей начата в " + kWhen}));
    EXPECT_TRUE(notes.empty());  // no "sent" notice for a transfer
    ASSERT_EQ(channel.written.size(), 1u);
    EXPECT_EQ(channel.written[0].Code(), 0x20);
    EXPECT_EQ(channel.written[0].Payload().size(), kClassicKeyRecordSize);

    // Within five seconds nothing is resent, so the key frame's timeout is at least that long.
    Run(5000);  // a key frame waits five seconds
    EXPECT_EQ(channel.written.size(), 1u);

    channel.AnswerLast("", 0x20);
    engine.PollStep();
    channel.NackLast(3);  // bad parameters for this key: reported, the write goes on
    engine.PollStep();
    channel.AnswerLast("", 0x20);
    engine.PollStep();

    ASSERT_EQ(channel.written.size(), 3u);
    // 0x0102030405060708 + 2 ends in 0A, and the code goes out low byte first, so the payload
    // starts with 0A.
    EXPECT_EQ(channel.written[2].Payload()[0], '\x0A');  // the third key's code
    ASSERT_EQ(notes.size(), 3u);
    // The progress pair is {2, 3} after the first answer: the first value rises with each answered
    // key and the second is the list length.
    EXPECT_EQ(ValuesOf(notes[0].Answer), (std::vector<uint64_t>{2, 3}));
    EXPECT_EQ(notes[0].ErrorCode, 0);
    EXPECT_EQ(notes[0].QueryText, "[0001], Запись ключа 1 из 3  => 5");
    EXPECT_EQ(ValuesOf(notes[1].Answer), (std::vector<uint64_t>{3, 3}));
    // NACK 3 is carried in that key's notice while the next key still goes out.
    EXPECT_EQ(notes[1].ErrorCode, qderr_Nack3);
    EXPECT_EQ(notes[1].QueryText, "[0001], Запись ключа 2 из 3  => 5");
    EXPECT_TRUE(notes[2].Answer.empty());  // the final completion
    EXPECT_EQ(notes[2].ErrorCode, 0);
    for (const auto& n : notes) {
        EXPECT_TRUE(n.Done);
        EXPECT_EQ(n.CmdName, "write_keys_ptr");
        EXPECT_EQ(n.Group, 5);
    }
    EXPECT_FALSE(engine.IsBusy());
    EXPECT_EQ(search.size(), 1u);
}

TEST_F(EngineTest, KeyWriteStopsOnAnyOtherNack) {
    engine.SubmitKeyWrite("write_keys_ptr", Keys(3, 11), 5);
    channel.AnswerLast("", 0x20);
    engine.PollStep();
    channel.NackLast(5);
    engine.PollStep();
    // Thirty seconds of polling shows that neither a resend nor the third key follows a NACK other
    // than 3.
    Run(30000);

    EXPECT_EQ(channel.written.size(), 2u);
    ASSERT_EQ(Finished().size(), 2u);
    EXPECT_EQ(Finished()[1].ErrorCode, qderr_Nack5);
    EXPECT_TRUE(Finished()[1].Answer.empty());
    // Ending on a NACK adds a second search-log line, which the successful write above never does.
    EXPECT_EQ(search.back(), "QD_Rx_KeyWrite " + kWhen);
    EXPECT_FALSE(engine.IsBusy());
}

TEST_F(EngineTest, KeyWriteRecordFollowsTheModelAndTheList) {
    struct Case {
        bool extendedModel;
        std::size_t values;
        std::size_t recordSize;
    };
    for (const Case& c : {Case{false, 11, kClassicKeyRecordSize}, Case{true, 12, kExtendedKeyRecordSize},
                          // a four-reader model whose list was built with classic values
                          Case{true, 11, kClassicKeyRecordSize}}) {
        // WaitIdle(0) ends the previous case's transfer so each submit starts on an idle engine
        // with an empty wire log.
        engine.WaitIdle(0);
        channel.written.clear();
        engine.SetExtendedKeyRecords([&] { return c.extendedModel; });
        engine.SubmitKeyWrite("write_keys_ptr", Keys(1, c.values), 5);
        ASSERT_EQ(channel.written.size(), 1u);
        // The extended record is used only when the model says so and the list carries twelve
        // values; a list with eleven values stays classic on either model.
        EXPECT_EQ(channel.written[0].Payload().size(), c.recordSize) << c.extendedModel << c.values;
    }
}

TEST_F(EngineTest, QD243KeyWriteSendsEveryRecord) {
    int keysSent = 0;
    engine.SetQD243KeySentHook([&] { ++keysSent; });
    // With an address set, the frame starts with the address byte 0x01, so the code and payload
    // are read one byte further in.
    engine.SetAddress("01");
    auto keys = std::make_shared<TKeyWriteList>();
    keys->push_back(Key(0x0102030405060708, {1, 2, 3, 4}));
    keys->push_back(Key(0x1112131415161718, {5, 6, 7, 8}));
    engine.SubmitKeyWrite("QD243_write_keys_ptr", keys, 5);
    ASSERT_EQ(channel.written.size(), 1u);
    EXPECT_EQ(channel.written[0].Byte(0), 0x01);
    EXPECT_EQ(channel.written[0].Code(1), 0x07);
    EXPECT_EQ(BytesToHex(channel.written[0].Payload(1)), "08 07 06 05 04 03 02 01 01 03 02 04 00 00 00 00");

    // The answer's contents are not checked: any answer moves the write on to the next key.
    channel.AnswerLast(HexToBytes("FF"), 0x07, {}, 1);  // whatever the answer says
    engine.PollStep();
    channel.AnswerLast("", 0x07, {}, 1);
    engine.PollStep();

    ASSERT_EQ(channel.written.size(), 2u);
    EXPECT_EQ(BytesToHex(channel.written[1].Payload(1)), "18 17 16 15 14 13 12 11 05 07 06 08 00 00 00 00");
    // The hook fires once for each key frame sent, so two keys give two.
    EXPECT_EQ(keysSent, 2);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(ValuesOf(notes[0].Answer), (std::vector<uint64_t>{2, 2}));
    EXPECT_TRUE(notes[1].Answer.empty());
    EXPECT_FALSE(engine.IsBusy());
    EXPECT_EQ(search, (std::vector<std::string>{"Запись 2 ключей начата в " + kWhen}));
}

TEST_F(EngineTest, EmptyKeyListEndsAtOnce) {
    // An empty list sends nothing yet still reports one finished notice with no error.
    EXPECT_EQ(engine.SubmitKeyWrite("write_keys_ptr", std::make_shared<TKeyWriteList>(), 5), 0);
    EXPECT_TRUE(channel.written.empty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].Done);
    EXPECT_EQ(notes[0].ErrorCode, 0);
    EXPECT_FALSE(engine.IsBusy());
}

TEST_F(EngineTest, KeyWriteTimesOutLikeAnyExchange) {
    // One retry: after each 5001 ms wait the frame times out, so the first wait resends the same
    // bytes and the second ends the transfer with a timeout.
    engine.SetRetries(1);
    engine.SubmitKeyWrite("write_keys_ptr", Keys(2, 11), 5);
    Run(2 * 5001);
    EXPECT_EQ(channel.written.size(), 2u);
    EXPECT_EQ(channel.written[1].wire, channel.written[0].wire);
    ASSERT_EQ(Finished().size(), 1u);
    EXPECT_EQ(Finished()[0].ErrorCode, qderr_COMMTimeout);
    // The dropped transfer sends nothing more, even if an answer turns up.
    channel.AnswerLast("", 0x20);
    engine.PollStep();
    EXPECT_EQ(channel.written.size(), 2u);
}

// ---- Firmware upload slot -------------------------------------------------------------------

class TFakeFirmware final : public IMultiFrameTransfer {
public:
    // Records the tags, resets the block count and either fails with startError and a log line or
    // hands out the first block; zero blocks give qderr_FileRead.
    int Start(const TQDDataArray&, const TQDDataArray& tags, TTransferFrame& first,
              std::string& errorLog) override {
        startTags = tags;
        sent = 0;
        if (startError != 0) {
            errorLog = "no image";
            return startError;
        }
        return Next(first) ? 0 : qderr_FileRead;
    }
    bool Next(TTransferFrame& next) override {
        if (sent >= blocks) return false;
        next.code = 0xE2;
        // Each block is the two-byte little-endian offset sent*32 followed by 32 copies of the
        // letter 'A'+sent.
        next.payload = LittleEndianBytes(sent * 32u, 2) + std::string(32, static_cast<char>('A' + sent));
        ++sent;
        return true;
    }
    // Sent and total bytes, so after two of three blocks it reads {64, 96}.
    TQDDataArray Progress() const override { return Values({sent * 32u, blocks * 32u}); }
    void Stop() override { ++stops; }

    int startError = 0;
    unsigned blocks = 3;
    unsigned sent = 0;
    int stops = 0;
    TQDDataArray startTags;
};

class EngineFirmwareTest : public EngineTest {
protected:
    // Without this slot the engine refuses fw_write, as the test below the class shows.
    EngineFirmwareTest() { engine.SetFirmwareTransfer(firmware); }

    void SubmitUpload() {
        TQDDataArray tags = Values({32, 0});
        tags[1].Text = "fw.txt";
        engine.SubmitQuery("fw_write", 2, {}, tags);
    }

    std::shared_ptr<TFakeFirmware> firmware = std::make_shared<TFakeFirmware>();
};

TEST_F(EngineFirmwareTest, BlocksGoOutOneAnswerAfterAnother) {
    SubmitUpload();
    EXPECT_EQ(firmware->startTags[1].Text, "fw.txt");
    EXPECT_TRUE(notes.empty());
    for (int i = 0; i < 3; ++i) {
        channel.AnswerLast("", 0xE2);
        engine.PollStep();
    }
    ASSERT_EQ(channel.written.size(), 3u);
    // Block two starts at offset 32 (20 00) and is filled with 'B' (42).
    EXPECT_EQ(BytesToHex(channel.written[1].Payload().substr(0, 3)), "20 00 42");
    ASSERT_EQ(notes.size(), 3u);
    // The first answer triggers the second block, making sent 2, so progress reads {64, 96}; the
    // third answer finds Next empty and completes with an empty answer.
    EXPECT_EQ(ValuesOf(notes[0].Answer), (std::vector<uint64_t>{64, 96}));
    EXPECT_EQ(ValuesOf(notes[1].Answer), (std::vector<uint64_t>{96, 96}));
    EXPECT_TRUE(notes[2].Answer.empty());  // complete
    EXPECT_FALSE(engine.IsBusy());
}

TEST_F(EngineFirmwareTest, WaitIdleZeroStopsTheUpload) {
    SubmitUpload();
    channel.AnswerLast("", 0xE2);
    engine.PollStep();
    ASSERT_EQ(channel.written.size(), 2u);

    // WaitIdle(0) drops the running upload and calls Stop, so a later answer does not pull the
    // third block.
    engine.WaitIdle(0);
    EXPECT_FALSE(engine.IsBusy());
    EXPECT_GE(firmware->stops, 1);
    channel.AnswerLast("", 0xE2);
    engine.PollStep();
    Run(10000);
    EXPECT_EQ(channel.written.size(), 2u);
    EXPECT_EQ(notes.size(), 1u);  // only the progress notice before the stop
}

TEST_F(EngineFirmwareTest, NackStopsTheUpload) {
    SubmitUpload();
    // Unlike a key write, NACK 3 ends the upload and calls Stop.
    channel.NackLast(3);
    engine.PollStep();
    Run(5000);
    EXPECT_EQ(channel.written.size(), 1u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].ErrorCode, qderr_Nack3);
    EXPECT_GE(firmware->stops, 1);
}

TEST_F(EngineFirmwareTest, ImageThatCannotBeLoadedEndsTheExchange) {
    firmware->startError = qderr_FileOpen;
    SubmitUpload();
    EXPECT_TRUE(channel.written.empty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].Done);
    EXPECT_EQ(notes[0].ErrorCode, qderr_FileOpen);
    // Start's error text goes to the debug log and its code becomes the single finished notice,
    // with nothing sent.
    EXPECT_EQ(debug, (std::vector<std::string>{"no image"}));
    EXPECT_FALSE(engine.IsBusy());
}

TEST_F(EngineTest, UploadWithoutAFirmwareSlotIsRefused) {
    engine.SubmitQuery("fw_write", 2);
    EXPECT_TRUE(channel.written.empty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].ErrorCode, qderr_CmdUnknown);
    EXPECT_FALSE(engine.IsBusy());
}

TEST_F(EngineTest, WaitIdleRunsPollStepsUntilTheExchangeEnds) {
    // The fake clock steps by itself on each read so WaitIdle sees time pass without Run.
    clock.autoStepMs = 1;
    engine.SubmitQuery("get_time", 2);
    engine.SubmitQuery("get_adc", 2);
    // The answer matches the last frame written, which is get_time.
    channel.AnswerLast(HexToBytes("00 00 00 00"));
    engine.WaitIdle(100);
    ASSERT_EQ(Finished().size(), 1u);  // the running exchange got its answer
    EXPECT_EQ(Finished()[0].CmdName, "get_time");
    EXPECT_FALSE(engine.IsBusy());
    EXPECT_EQ(engine.QueueSize(), 0u);  // what waited is dropped
    // get_adc started in the round that ended get_time, and was dropped with the rest.
    Run(1000);
    EXPECT_EQ(Finished().size(), 1u);

    // A silent controller: WaitIdle gives up after its time.
    engine.SubmitQuery("get_time", 2);
    engine.WaitIdle(30);
    EXPECT_FALSE(engine.IsBusy());
    // Three frames: get_time, get_adc, and the second get_time that got no answer before
    // WaitIdle's 30 ms ran out.
    EXPECT_EQ(channel.written.size(), 3u);
}

}  // namespace
}  // namespace qd
