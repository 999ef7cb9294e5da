// Framing, identification of every model, answer lengths against the answer
// table, NACKs, encryption and retries.
#include "sim_test_util.h"

namespace qd::sim::test {
namespace {

// Tests TSimController one request frame at a time, called directly through HandleFrame or through
// the shared Ask and Send helpers. It checks the answer header, silence towards other addresses
// and damaged frames, and NACK codes 2, 3 and 4. It also checks how each model identifies itself,
// answer lengths the answer table can decode, older-firmware forms, encrypted traffic, and the
// resend cache. Sequence numbers come from NextSeq unless a test pins one so that two frames are
// byte-identical, which is how a retry is modelled. The journal lists only the requests the
// controller executed.
TEST(SimFrames, AnswerEchoesSequenceWithZeroAddressAndGoodFcs) {
    TSimController c(Config(TModelKind::Vi8, 0x0105));
    const std::string frame = BuildRequestFrame(0x0105, 0x42, 0xA3, "");
    auto a = c.HandleFrame(frame, 0);
    ASSERT_TRUE(a);
    // The header is two zero address bytes, the echoed sequence 0x42 and the echoed command 0xA3.
    EXPECT_EQ(a->frame.substr(0, 4), std::string("\x00\x00\x42\xA3", 4));
    EXPECT_EQ(CheckAnswerFrame(a->frame, 0x0105, 0x42), 0);
}

TEST(SimFrames, StaysSilentForOtherAddressesAndGarbledFrames) {
    TSimController c(Config(TModelKind::Vi8, 1));
    EXPECT_FALSE(c.HandleFrame(BuildRequestFrame(2, 1, 0xA3, ""), 0));
    std::string bad = BuildRequestFrame(1, 1, 0xA3, "");
    // Byte 3 is the command code. Changing it without recomputing the FCS must bring no answer at
    // all, not a NACK.
    bad[3] = '\x0D';  // code changed, FCS no longer fits
    EXPECT_FALSE(c.HandleFrame(bad, 0));
    // Three bytes are too short to be a frame.
    EXPECT_FALSE(c.HandleFrame(std::string("\x00\x01\x01", 3), 0));
}

TEST(SimFrames, UnknownCommandIsNack2AndBadArgumentsNack3) {
    TSimController c(Config(TModelKind::Vi8));
    auto unknown = c.HandleFrame(BuildRequestFrame(1, 7, 0x77, ""), 0);
    ASSERT_TRUE(unknown);
    // From byte 2: the echoed sequence, 0x2A in the command position marking a NACK, then the NACK
    // code.
    EXPECT_EQ(unknown->frame.substr(2, 3), std::string("\x07\x2A\x02", 3));

    struct Case { const char* name; std::string payload; };
    const Case cases[] = {
        {"get_shleif", ""},                    // missing loop number
        {"get_shleif", std::string(1, '\x09')},  // loop 9 of 8
        {"set_time", "\x01\x02"},              // two bytes of four
        {"get_door", std::string(1, '\x03')},  // door 3 of 2
        {"set_arm_on", std::string(1, '\x00')},
        {"get_event_raw_idx", "\xFF\xFF"},     // beyond the ring
    };
    // Each payload is decodable in length but out of range or short, so the controller answers
    // with NACK 3 instead of staying silent.
    for (const auto& cs : cases) EXPECT_EQ(Send(c, 1, cs.name, cs.payload).error, 3) << cs.name;
}

struct ModelCase {
    TModelKind model;
    std::size_t versionLength;
    uint16_t code;
    uint64_t doorConfig;
};

TEST(SimFrames, EveryModelIdentifiesWithItsCodeAndAnswerForm) {
    // Door models answer get_version with 11 bytes and the alarm-only model with 8. doorConfig is
    // the door count each model reports.
    const ModelCase cases[] = {
        {TModelKind::Vi8, 11, 0x3322, 2},         {TModelKind::Vi8OneDoor, 11, 0x3107, 1},
        {TModelKind::Vi8TwoDoors, 11, 0x3207, 2}, {TModelKind::Vi8FourReaders, 11, 0x3422, 2},
        {TModelKind::Qd6, 11, 0x5322, 2},         {TModelKind::Di4, 11, 0x4322, 2},
        {TModelKind::Qd2, 11, 0x230F, 1},         {TModelKind::AlarmOnly, 8, 0x0003, 0},
    };
    for (const auto& mc : cases) {
        TSimController c(Config(mc.model, 0x0022));
        auto v = Ask(c, "get_version");
        ASSERT_EQ(v.payload.size(), mc.versionLength) << ModelSpec(mc.model).name;
        EXPECT_EQ(v.values[0].Value, 0x0022u);
        EXPECT_EQ(v.values[1].Value, mc.code);
        // Only the 11-byte form carries the serial and the door configuration.
        if (mc.versionLength == 11) {
            EXPECT_EQ(v.values[4].Value, c.Serial());
            EXPECT_EQ(v.values[5].Value, mc.doorConfig) << ModelSpec(mc.model).name;
        }
    }
    auto old = Config(TModelKind::Vi8);
    old.oldFirmware = true;
    TSimController oc(old);
    // With oldFirmware the same model answers one byte shorter.
    EXPECT_EQ(Ask(oc, "get_version").payload.size(), 10u);
}

TEST(SimFrames, AlarmOnlyModelRefusesOutputRecordsWithNack4) {
    TSimController c(Config(TModelKind::AlarmOnly));
    EXPECT_EQ(Ask(c, "get_port_alg", {2}).error, 4);
}

// Every answer must have a length for which the answer table holds a format.
TEST(SimFrames, AnswersHaveLengthsTheAnswerTableKnows) {
    struct Q { const char* name; std::vector<uint64_t> args; };
    const Q queries[] = {
        {"get_time", {}}, {"get_version2", {1}}, {"get_ETH_settings", {}}, {"get_status_arm", {}},
        {"get_adc", {}}, {"get_events_info", {}}, {"get_event_raw", {}}, {"get_event_raw_idx", {0}},
        {"get_shleif", {1}}, {"get_readers", {}}, {"get_cr_settings", {1}}, {"get_reader_st", {1}},
        {"get_last_key", {1}}, {"get_keys_count", {}}, {"get_keys_stat", {0}}, {"read_key_first", {}},
        {"get_mode", {}}, {"get_port_alg", {2}}, {"get_outs", {}}, {"read_inputs", {}},
        {"get_user_blink", {0}}, {"get_status_doors", {}}, {"get_st_zones", {}}, {"get_funcs_prio", {}},
        {"get_funcs_prio1", {128}}, {"get_door", {1}}, {"read_session", {0}}, {"read_sessch", {0}},
        {"read_8holidays", {0}}, {"get_fw_id", {}}, {"get_keys_sectors", {0}}, {"get_schcmd", {0}},
    };
    // Five keys and fifty events are configured so that key walks and event reads have records to
    // return. Without them those commands would answer with NACK 4.
    for (TModelKind model : {TModelKind::Vi8, TModelKind::Qd6, TModelKind::Di4}) {
        TSimController c(Config(model, 1, 5, 50));
        for (const auto& q : queries) {
            auto v = Ask(c, q.name, q.args);
            ASSERT_TRUE(v.answered) << q.name;
            // The DI4 answers this one query with NACK 2, and it is skipped.
            if (v.error == 2 && model == TModelKind::Di4 && std::string_view(q.name) == "get_ETH_settings")
                continue;  // the DI4 has no Ethernet module
            EXPECT_EQ(v.error, 0) << q.name << " on " << ModelSpec(model).name;
            // A length with no matching row would leave the program unable to decode the answer.
            EXPECT_TRUE(FindAnswerFormat(q.name, static_cast<int32_t>(v.payload.size())))
                << q.name << " answered " << v.payload.size() << " bytes";
        }
    }
}

TEST(SimFrames, OlderFirmwareUsesTheOlderAnswerForms) {
    auto cfg = Config(TModelKind::Vi8, 1, 3, 10);
    cfg.oldFirmware = true;
    TSimController c(cfg);
    // Each of these lengths differs from the current firmware's answer to the same command.
    EXPECT_EQ(Ask(c, "get_events_info").payload.size(), 16u);
    EXPECT_EQ(Ask(c, "read_key_first").payload.size(), 24u);
    EXPECT_EQ(Ask(c, "get_port_alg", {2}).payload.size(), 8u);
    EXPECT_EQ(Ask(c, "get_version2", {1}).payload.size(), 8u);
}

TEST(SimFrames, EncryptedRequestIsAnsweredEncrypted) {
    TCipherTable table{};
    // A 64-entry table built from a fixed formula, shared by the test and the controller through
    // cfg.cipher.
    for (int i = 0; i < 64; ++i) table[static_cast<std::size_t>(i)] = static_cast<uint8_t>((i * 29 + 5) % 64);
    auto cfg = Config(TModelKind::Vi8);
    cfg.cipher = table;
    TSimController c(cfg);
    auto v = Send(c, 1, "get_time", "", 1000, 0x21, &table);
    ASSERT_TRUE(v.answered);
    EXPECT_EQ(v.error, 0);
    ASSERT_EQ(v.values.size(), 1u);
    // 400000000 is the startDevTime that Config sets, so the decrypted answer holds the
    // controller's clock.
    EXPECT_EQ(v.values[0].Value, 400000000u);

    // The raw answer is the encrypted form, not the plain one.
    auto raw = c.HandleFrame(BuildRequestFrame(1, 0x22, 0x0D, "", &table), 1000);
    ASSERT_TRUE(raw);
    // In the encrypted answer byte 3 holds the marker instead of the command code.
    EXPECT_EQ(static_cast<uint8_t>(raw->frame[3]), kEncryptedMarker);

    // Without a table, or on a model without encryption, the marker is an unknown command.
    TSimController plain(Config(TModelKind::Vi8));
    // A controller without a table, or a model without encryption, treats the marker as an unknown
    // command and answers NACK 2.
    EXPECT_EQ(Send(plain, 1, "get_time", "", 1000, -1, &table).error, 2);
    auto noCipherModel = Config(TModelKind::Vi8OneDoor);
    noCipherModel.cipher = table;
    TSimController early(noCipherModel);
    EXPECT_EQ(Send(early, 1, "get_time", "", 1000, -1, &table).error, 2);

    // A block whose inner check fails is refused.
    std::string tampered = BuildRequestFrame(1, 0x23, 0x0D, "", &table);
    // Byte 7 is flipped and the old 2-byte FCS is removed. A new FCS, the complement of Fcs16
    // stored low byte first, is then appended so that only the inner block check fails.
    tampered[7] = static_cast<char>(tampered[7] ^ 0x01);  // the block check
    tampered.resize(tampered.size() - 2);
    const uint16_t fcs = static_cast<uint16_t>(~Fcs16(tampered));
    tampered.push_back(static_cast<char>(fcs & 0xFF));
    tampered.push_back(static_cast<char>(fcs >> 8));
    auto nack = c.HandleFrame(tampered, 1000);
    ASSERT_TRUE(nack);
    // Bytes 3 and 4 read 0x2A then 3: refused with NACK 3.
    EXPECT_EQ(nack->frame.substr(3, 2), std::string("\x2A\x03", 2));
}

TEST(SimFrames, RepeatedFrameIsAnsweredAgainWithoutDoingTheWorkTwice) {
    TSimController c(Config(TModelKind::Vi8, 1, 3));
    auto first = Ask(c, "read_key_first");
    // Code 0x24 is read_key_next, sent with the pinned sequence 0x50 so the second send is
    // byte-identical.
    const std::string next = BuildRequestFrame(1, 0x50, 0x24, "");
    auto a1 = c.HandleFrame(next, 2000);
    auto a2 = c.HandleFrame(next, 2100);  // the answer to a1 was lost: the program repeats
    ASSERT_TRUE(a1 && a2);
    EXPECT_EQ(a1->frame, a2->frame);
    auto third = Ask(c, "read_key_next");
    // The walk advanced only once for both sends, so one key is still left before NACK 4.
    EXPECT_EQ(third.error, 0);  // the third key, not NACK 4 after a skipped second
    EXPECT_EQ(Ask(c, "read_key_next").error, 4);
    EXPECT_NE(first.payload, third.payload);
}

// A lost answer and the program's repeat of the same frame. With the resend
// cache the repeat brings the answer that was lost and nothing moves; without
// it the controller executes the request again: the walk and the event read
// position step past the record whose answer was lost.
TEST(SimFrames, RepeatAfterALostAnswerWithAndWithoutTheResendCache) {
    for (const bool cache : {true, false}) {
        SCOPED_TRACE(cache ? "with the cache" : "without the cache");
        TControllerConfig cfg = Config(TModelKind::Vi8, 1, 4, 6);
        cfg.resendCache = cache;
        cfg.lostAnswers = {{"read_key_next", 1}, {"del_event_get_raw", 1}};
        TSimController c(cfg);
        const std::vector<uint64_t> codes = c.KeyCodes();
        ASSERT_EQ(Ask(c, "read_key_first").values.at(0).Value, codes[0]);
        // The pinned sequence 0x60 makes this call and the next one the same frame, a retry.
        EXPECT_FALSE(Ask(c, "read_key_next", {}, 2000, 0x60).answered);  // lost on the way back
        const auto repeat = Ask(c, "read_key_next", {}, 2100, 0x60);
        ASSERT_EQ(repeat.values.size(), 12u);
        // With the cache the retry replays the lost answer, codes[1]. Without it the controller
        // runs the request again and returns codes[2].
        EXPECT_EQ(repeat.values[0].Value, codes[cache ? 1 : 2]);
        EXPECT_EQ(Ask(c, "read_key_next").values.at(0).Value, codes[cache ? 2 : 3]);  // the rule fired once

        const uint32_t read = c.Events().Read();
        ASSERT_EQ(Ask(c, "get_event_raw").error, 0);
        EXPECT_FALSE(Ask(c, "del_event_get_raw", {}, 3000, 0x61).answered);
        const auto again = Ask(c, "del_event_get_raw", {}, 3100, 0x61);
        // The read position ends one record on with the cache and two without, and the retry's
        // payload is the record at that position.
        EXPECT_EQ(again.payload, Ask(c, "get_event_raw_idx", {read + (cache ? 1u : 2u)}).payload);
        EXPECT_EQ(c.Events().Read(), read + (cache ? 1u : 2u));

        const auto delGetRaw = static_cast<uint8_t>(FindRequest("del_event_get_raw")->code & 0xFF);
        std::size_t handled = 0;
        for (const auto& h : c.Journal()) handled += h.code == delGetRaw ? 1 : 0;
        // The journal counts executions, so without the cache del_event_get_raw appears twice.
        EXPECT_EQ(handled, cache ? 1u : 2u);
    }
}

TEST(SimFrames, JournalHoldsHandledRequestsOnceWithTheirPayloads) {
    TSimController c(Config(TModelKind::Vi8, 1, 3));
    Ask(c, "get_shleif", {3});
    const std::string frame = BuildRequestFrame(1, 0x51, 0x24, "");  // read_key_next
    c.HandleFrame(frame, 100);
    c.HandleFrame(frame, 200);                                         // a retry: answered from the cache
    c.HandleFrame(BuildRequestFrame(1, 0x52, 0x77, ""), 300);          // unknown: not handled
    // Two entries: get_shleif and one read_key_next. The retry served from the cache and the
    // unknown code 0x77 are not recorded.
    ASSERT_EQ(c.Journal().size(), 2U);
    EXPECT_EQ(c.Journal()[0].payload, Payload("get_shleif", {3}));
    EXPECT_EQ(c.Journal()[1].code, 0x24);
    c.ClearJournal();
    EXPECT_TRUE(c.Journal().empty());
}

}  // namespace
}  // namespace qd::sim::test
