// Readers: a presented card read by the decoder of the channel's type against
// what is wired to it, as get_last_key shows it; raw readings with chosen
// values; reader types and card receivers as written.
#include "sim_test_util.h"

namespace qd::sim::test {
namespace {

struct TLastKey {
    uint64_t number = 0;
    uint64_t d0 = 0, d1 = 0, bits = 0, flags = 0;
    uint64_t time = 0;
    uint64_t raw = 0;
    uint64_t type = 0;
};

TLastKey LastKey(TSimController& c, int reader, uint64_t now = 5000) {
    auto v = Ask(c, "get_last_key", {static_cast<uint64_t>(reader)}, now);
    EXPECT_EQ(v.error, 0);
    EXPECT_EQ(v.values.size(), 8u);
    if (v.values.size() != 8) return {};
    return {v.values[0].Value, v.values[1].Value, v.values[2].Value, v.values[3].Value,
            v.values[4].Value, v.values[5].Value, v.values[6].Value, v.values[7].Value};
}

constexpr uint64_t CodeOf(uint64_t number) { return 0x02 | number << 8; }

struct TReadCase {
    const char* name;
    uint8_t channel;  // reader type written to reader 1
    TReaderWiring wired;
    uint64_t number;
    // Expected: key number, D0, D1, bits, flags; raw is the code when the number is read.
    uint64_t keyNumber, d0, d1, bits, flags;
};

void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.name; }

class SimReaderDecoding : public ::testing::TestWithParam<TReadCase> {};

TEST_P(SimReaderDecoding, LastKeyShowsWhatTheChannelMadeOfTheCard) {
    const TReadCase& k = GetParam();
    auto cfg = Config(TModelKind::Vi8);
    cfg.readerWiring[0] = k.wired;
    TSimController c(cfg);
    ASSERT_EQ(Ask(c, "set_readers2", {k.channel, 1}).error, 0);
    c.PresentKeyAt(3000, 1, CodeOf(k.number));
    const TLastKey got = LastKey(c, 1);
    EXPECT_EQ(got.number, k.keyNumber);
    EXPECT_EQ(got.d0, k.d0);
    EXPECT_EQ(got.d1, k.d1);
    EXPECT_EQ(got.bits, k.bits);
    EXPECT_EQ(got.flags, k.flags);
    EXPECT_EQ(got.raw, k.keyNumber ? CodeOf(k.number) : 0u);
    EXPECT_EQ(got.type, k.channel);
    EXPECT_EQ(got.time, 400000002u);  // two seconds after the clock started
}

// 0xA1B2C3 in a 26-bit frame: parity bits 0 and 0, 11 ones. 0x40000000
// needs 37 bits: both parity bits set, 3 ones. 0x8000000001 needs 44 bits:
// check nibble 1 ^ 8 = 9, 4 ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimReaderDecoding,
    ::testing::Values(
        TReadCase{"WiegandOnWiegand26", 2, TReaderWiring::Wiegand, 0xA1B2C3, 0xA1B2C3, 15, 11, 26, 0x13},
        TReadCase{"WiegandOnWiegand37", 2, TReaderWiring::Wiegand, 0x40000000, 0x40000000, 34, 3, 37, 0x13},
        TReadCase{"WiegandOnWiegand44", 2, TReaderWiring::Wiegand, 0x8000000001, 0x8000000001, 40, 4, 44, 0x13},
        TReadCase{"DallasOnDallas", 1, TReaderWiring::Dallas, 0xA1B2C3, 0xA1B2C3, 64, 0, 0, 0x03},
        TReadCase{"WiegandOnDallas", 1, TReaderWiring::Wiegand, 0xA1B2C3, 0, 15, 11, 0, 0x10},
        TReadCase{"DallasOnWiegand", 2, TReaderWiring::Dallas, 0xA1B2C3, 0, 64, 0, 64, 0x00}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SimReaders, NothingIsReadWithoutAReaderOrOnAnUnusedChannel) {
    auto cfg = Config(TModelKind::Vi8);
    cfg.readerWiring[0] = TReaderWiring::None;
    TSimController c(cfg);
    EXPECT_EQ(c.ReaderWiring(1), TReaderWiring::None);
    EXPECT_EQ(c.ReaderWiring(2), TReaderWiring::Dallas);  // the factory type of channel 2
    c.PresentKeyAt(3000, 1, CodeOf(0xA1B2C3));
    EXPECT_EQ(LastKey(c, 1).time, 0u);

    ASSERT_EQ(Ask(c, "set_readers2", {2, 0}).error, 0);
    c.PresentKeyAt(3000, 2, CodeOf(0xA1B2C3));
    EXPECT_EQ(LastKey(c, 2).time, 0u);
    c.PresentKeyAt(3000, 5, CodeOf(0xA1B2C3));  // no such reader: ignored
}

TEST(SimReaders, OnlyAnAcceptedReadingReachesTheAccessDecision) {
    TSimController c(Config(TModelKind::Vi8));
    const uint64_t code = CodeOf(0xA1B2C3);
    ASSERT_EQ(Send(c, 1, "write_key", KeyRecord(code)).error, 0);
    const uint32_t events = c.Events().Write();
    ASSERT_EQ(Ask(c, "set_readers2", {1, 1}).error, 0);  // reader 1 stays a Wiegand reader
    EXPECT_EQ(Ask(c, "imit_key", {1, code}).error, 0);
    EXPECT_EQ(LastKey(c, 1).flags, 0x10u);
    EXPECT_EQ(Ask(c, "get_reader_st", {1}).values.at(0).Value, 0u);
    EXPECT_EQ(c.Events().Write(), events + 1);  // only the settings change

    ASSERT_EQ(Ask(c, "set_readers2", {2, 1}).error, 0);
    EXPECT_EQ(Ask(c, "imit_key", {1, code}).error, 0);
    EXPECT_EQ(Ask(c, "get_reader_st", {1}).values.at(0).Value, code);
    EXPECT_EQ(c.Events().Write(), events + 3);  // settings change and the passage
}

TEST(SimReaders, RawReadingShowsTheChosenValues) {
    TSimController c(Config(TModelKind::Vi8FourReaders));
    c.RawReadAt(4000, 4, {0x1234, 14, 12, 26, 0x11, 0xABCDEF});
    const TLastKey got = LastKey(c, 4);
    EXPECT_EQ(got.number, 0x1234u);
    EXPECT_EQ(got.d0, 14u);
    EXPECT_EQ(got.d1, 12u);
    EXPECT_EQ(got.bits, 26u);
    EXPECT_EQ(got.flags, 0x11u);
    EXPECT_EQ(got.raw, 0xABCDEFu);
    EXPECT_EQ(got.time, 400000000u);  // the clock starts with this first touch
    c.RawReadAt(4000, 5, {});         // no such reader: ignored
    EXPECT_EQ(Ask(c, "get_last_key", {5}).error, 3);
}

TEST(SimReaders, OlderFirmwareAnswersTheShortFormWithTheKeyNumber) {
    auto cfg = Config(TModelKind::Vi8);
    cfg.oldFirmware = true;
    TSimController c(cfg);
    c.PresentKeyAt(3000, 1, CodeOf(0xA1B2C3));
    auto v = Ask(c, "get_last_key", {1});
    ASSERT_EQ(v.payload.size(), 12u);
    EXPECT_EQ(v.values.at(0).Value, 0xA1B2C3u);
}

TEST(SimReaders, AccessorsFollowTheWrittenTypesAndReceivers) {
    TSimController c(Config(TModelKind::Vi8FourReaders));
    const std::array<uint8_t, 4> factoryTypes = {2, 1, 2, 1};
    EXPECT_EQ(c.ReaderTypes(), factoryTypes);
    ASSERT_EQ(Ask(c, "set_readers2", {1, 2}).error, 0);
    const std::array<uint8_t, 4> written = {1, 2, 1, 2};  // channels 3 and 4 follow 1 and 2
    EXPECT_EQ(c.ReaderTypes(), written);
    EXPECT_EQ(c.ReaderTypes(true), factoryTypes);

    ASSERT_EQ(Ask(c, "set_cr_settings", {2, 3}).error, 0);
    const std::array<uint8_t, 2> receivers = {0, 3};
    EXPECT_EQ(c.CardReceiverLoops(), receivers);
    EXPECT_EQ(c.CardReceiverLoops(true), (std::array<uint8_t, 2>{0, 0}));

    c.SetReaderWiring(3, TReaderWiring::Dallas);
    EXPECT_EQ(c.ReaderWiring(3), TReaderWiring::Dallas);
    c.PresentKeyAt(3000, 3, CodeOf(0x42));
    EXPECT_EQ(LastKey(c, 3).flags, 0x03u);
}

}  // namespace
}  // namespace qd::sim::test
