// Output records and blink patterns as a test reads and sets them, the
// refusal of a named command, and the write forms each model refuses.
#include <gtest/gtest.h>

#include "sim_test_util.h"

namespace qd::sim::test {
namespace {

TEST(SimOutputs, StoredRecordsAreReadAndSetDirectly) {
    TSimController c(Config(TModelKind::Vi8));
    // An output record is ten bytes, and get_port_alg returns it byte for byte as stored.
    const TSimController::TOutputRecord rec = {5, 0, 0x4F, 0x82, 1, 0, 0, 0, 0, 0};
    c.SetOutputRecord(2, rec);
    EXPECT_EQ(Ask(c, "get_port_alg", {2}).payload, std::string("\x05\x00\x4F\x82\x01\x00\x00\x00\x00\x00", 10));
    EXPECT_NE(c.OutputRecord(2, true), rec);  // the factory record is apart
    c.SetOutputRecord(2, rec, true);
    // Once both the working and the factory copy hold rec, asking with 0x82 gives the same bytes
    // as asking with 2.
    EXPECT_EQ(Ask(c, "get_port_alg", {0x82}).payload, Ask(c, "get_port_alg", {2}).payload);

    // The first value names the output, and the other ten become its record.
    EXPECT_EQ(Ask(c, "set_port_alg7", {3, 4, 0xFF, 0, 0, 1, 7, 2, 0, 0, 0}).error, 0);
    EXPECT_EQ(c.OutputRecord(3), (TSimController::TOutputRecord{4, 0xFF, 0, 0, 1, 7, 2, 0, 0, 0}));

    // Each of the five blink values is answered as a 16-bit little-endian word: 16 becomes 10 00
    // and 40 becomes 28 00.
    c.SetBlinkPattern(1, {16, 40, 2, 2, 3});
    EXPECT_EQ(Ask(c, "get_user_blink", {1}).payload, std::string("\x10\x00\x28\x00\x02\x00\x02\x00\x03\x00", 10));
    EXPECT_EQ(Ask(c, "set_user_blink", {2, 0, 0, 4, 36, 0}).error, 0);
    EXPECT_EQ(c.BlinkPattern(2), (TSimController::TBlinkPattern{0, 0, 4, 36, 0}));
    // set_user_blink changes only the working pattern, so the factory pattern of slot 2 still
    // differs.
    EXPECT_NE(c.BlinkPattern(2, true), c.BlinkPattern(2));

    // Out of range: zeros, nothing stored.
    c.SetOutputRecord(40, rec);
    EXPECT_EQ(c.OutputRecord(40), TSimController::TOutputRecord{});
    EXPECT_EQ(c.BlinkPattern(-1), TSimController::TBlinkPattern{});
}

TEST(SimOutputs, AlarmOnlyModelStoresTheShortFormOnly) {
    TSimController c(Config(TModelKind::AlarmOnly));
    EXPECT_EQ(Ask(c, "get_port_alg", {6}).error, 4);  // it never shows its records
    // The short form takes the output and eight values, fills the first eight bytes of the record
    // and leaves the last two at 0.
    EXPECT_EQ(Ask(c, "set_port_alg5", {6, 4, 0xFF, 0, 1, 3, 2, 0, 0}).error, 0);
    EXPECT_EQ(c.OutputRecord(6), (TSimController::TOutputRecord{4, 0xFF, 0, 1, 3, 2, 0, 0, 0, 0}));
    // The long form is refused with 3 and leaves the record alone, so byte 0 stays 4.
    EXPECT_EQ(Ask(c, "set_port_alg7", {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).error, 3);
    EXPECT_EQ(c.OutputRecord(6)[0], 4);
}

TEST(SimOutputs, FunctionsTheModelLacksAreRefused) {
    struct {
        TModelKind model;
        int function;
        int error;
    } cases[] = {
        {TModelKind::Vi8, 20, 0},           {TModelKind::Vi8, 21, 3},  {TModelKind::Vi8FourReaders, 21, 0},
        {TModelKind::Vi8FourReaders, 22, 3}, {TModelKind::Qd2, 0xFF, 3},
    };
    for (const auto& k : cases) {
        TSimController c(Config(k.model));
        EXPECT_EQ(Ask(c, "set_port_alg7", {2, static_cast<uint64_t>(k.function), 1, 0, 0, 0, 0, 0, 0, 0, 0}).error,
                  k.error)
            << c.Spec().name << " function " << k.function;
    }
}

TEST(SimOutputs, ANamedCommandIsRefusedWithTheChosenCode) {
    TSimController c(Config(TModelKind::Vi8));
    // SetNack returns false for an unknown command name.
    EXPECT_FALSE(c.SetNack("no_such_command", 3));
    ASSERT_TRUE(c.SetNack("set_port_alg7", 5));
    c.ClearJournal();
    EXPECT_EQ(Ask(c, "set_port_alg7", {2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}).error, 5);
    // The nack on set_port_alg7 also refuses set_port_alg5 with the same code, and neither request
    // changes output 2.
    EXPECT_EQ(Ask(c, "set_port_alg5", {2, 4, 0, 0, 0, 0, 0, 0, 0}).error, 5);  // the same code
    EXPECT_NE(c.OutputRecord(2)[0], 4);
    EXPECT_EQ(c.Journal().size(), 2u);  // refused requests are journalled too
    // A read of the same output is not affected by the nack. Setting the code to 0 lifts it.
    EXPECT_EQ(Ask(c, "get_port_alg", {2}).error, 0);
    c.SetNack("set_port_alg7", 0);
    EXPECT_EQ(Ask(c, "set_port_alg7", {2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}).error, 0);
}

}  // namespace
}  // namespace qd::sim::test
