// Key memory: write, overwrite, the first/next walk, find, delete, erase,
// count and capacity, anti-passback, the older short record.
#include "sim_test_util.h"

namespace qd::sim::test {
namespace {

// r1b reuses the code 0x1111 of r1, so it replaces r1 and takes its place in the walk. That is why
// the first record read back is r1b, not r2.
TEST(SimKeys, WrittenKeysWalkBackInOrderAndTheWalkEndsWithNack4) {
    TSimController c(Config(TModelKind::Vi8));
    // An empty memory answers read_key_first with 4, the same code that ends a walk.
    EXPECT_EQ(Ask(c, "read_key_first").error, 4);  // empty memory
    const std::string r1 = KeyRecord(0x1111), r2 = KeyRecord(0x2222, 3), r1b = KeyRecord(0x1111, 9);
    for (const auto& r : {r1, r2, r1b}) EXPECT_EQ(Send(c, 1, "write_key", r).error, 0);
    EXPECT_EQ(c.KeyCount(), 2u);  // same code overwrites

    auto first = Ask(c, "read_key_first");
    EXPECT_EQ(first.payload, r1b);
    // A full-length record is reported as 12 values.
    EXPECT_EQ(first.values.size(), 12u);
    EXPECT_EQ(Ask(c, "read_key_next").payload, r2);
    EXPECT_EQ(Ask(c, "read_key_next").error, 4);

    // get_keys_count gives two values: the stored count, then the capacity.
    auto count = Ask(c, "get_keys_count");
    ASSERT_EQ(count.values.size(), 2u);
    EXPECT_EQ(count.values[0].Value, 2u);
    EXPECT_EQ(count.values[1].Value, c.KeyCapacity());
}

// Anti-passback state belongs to a stored key. An unknown key answers 4 for find and read.
// reset_all_apb sets the state back to 0 but keeps the key, and the second delete finds nothing
// and answers 4.
TEST(SimKeys, FindDeleteAndAntiPassbackAnswerNack4ForUnknownKeys) {
    TSimController c(Config(TModelKind::Vi8));
    Send(c, 1, "write_key", KeyRecord(0xAB));
    EXPECT_EQ(Ask(c, "find_key", {0xAB}).error, 0);
    EXPECT_EQ(Ask(c, "find_key", {0xCD}).error, 4);
    EXPECT_EQ(Ask(c, "read_key_apb", {0xCD}).error, 4);
    EXPECT_EQ(Ask(c, "write_key_apb", {0xAB, 2}).error, 0);
    EXPECT_EQ(Ask(c, "read_key_apb", {0xAB}).values.at(0).Value, 2u);
    EXPECT_EQ(Ask(c, "reset_all_apb").error, 0);
    EXPECT_EQ(Ask(c, "read_key_apb", {0xAB}).values.at(0).Value, 0u);
    EXPECT_EQ(Ask(c, "delete_key", {0xAB}).error, 0);
    EXPECT_EQ(Ask(c, "delete_key", {0xAB}).error, 4);
    EXPECT_EQ(c.KeyCount(), 0u);
}

TEST(SimKeys, EraseTakesAMomentAndEmptiesTheMemory) {
    TSimController c(Config(TModelKind::Vi8, 1, 50));
    // The raw frame goes through HandleFrame at time 0 so that the answer's delayMs can be
    // checked: erasing reports a delay of 300 ms.
    auto a = c.HandleFrame(BuildRequestFrame(1, 9, 0x21, ""), 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->delayMs, 300u);
    EXPECT_EQ(c.KeyCount(), 0u);
}

TEST(SimKeys, ExtendedRecordOnlyWhereTheModelTakesIt) {
    // The extended record is one zero byte longer than KeyRecord. Vi8 refuses it with 3, while the
    // four-reader model stores it and returns it at full length, 25 bytes.
    const std::string extended = KeyRecord(0x77) + std::string(1, '\0');
    TSimController vi8(Config(TModelKind::Vi8));
    EXPECT_EQ(Send(vi8, 1, "write_keys_ptr", extended).error, 3);
    TSimController four(Config(TModelKind::Vi8FourReaders));
    EXPECT_EQ(Send(four, 1, "write_keys_ptr", extended).error, 0);
    EXPECT_EQ(Ask(four, "read_key_first").payload.size(), 25u);
}

TEST(SimKeys, OlderFirmwareWalksShortRecords) {
    auto cfg = Config(TModelKind::Vi8);
    cfg.oldFirmware = true;
    TSimController c(cfg);
    // Twelve values are written, but the older firmware keeps the short form and reads back only
    // 10.
    Send(c, 1, "write_key", Payload("write_key", {0x55, 100, 200, 0, 0, 1, 8, 17, 2, 255, 7, 0}));
    auto v = Ask(c, "read_key_first");
    ASSERT_EQ(v.values.size(), 10u);
    EXPECT_EQ(v.values[0].Value, 0x55u);
    EXPECT_EQ(v.values[5].Value, 1u);   // functions 1
    EXPECT_EQ(v.values[6].Value, 8u);   // functions 2
    EXPECT_EQ(v.values[7].Value, 17u);  // start offset 1 as a word
    EXPECT_EQ(v.values[9].Value, 255u); // schedule 1
}

TEST(SimKeys, FullMemoryRefusesNewKeysButTakesOverwrites) {
    auto cfg = Config(TModelKind::Vi8);
    TSimController c(cfg);
    // Limiting the memory to one sector makes the capacity small enough to fill in the loop.
    ASSERT_EQ(Ask(c, "set_keys_sectors", {1}).error, 0);
    const uint32_t cap = c.KeyCapacity();
    for (uint32_t i = 0; i < cap; ++i) ASSERT_EQ(Send(c, 1, "write_key", KeyRecord(0x1000 + i)).error, 0);
    // A new code in full memory is refused with 5. A record with an existing code still replaces
    // it, because it needs no new slot.
    EXPECT_EQ(Send(c, 1, "write_key", KeyRecord(0x1)).error, 5);
    EXPECT_EQ(Send(c, 1, "write_key", KeyRecord(0x1000, 4)).error, 0);
}

TEST(SimKeys, ImitatedKeyUpdatesTheReaderAndLogsThePassage) {
    TSimController c(Config(TModelKind::Vi8));
    Send(c, 1, "write_key", KeyRecord(0x0200123456));
    // Imitating a stored key on reader 1 puts its code into the reader state and logs an event at
    // the newest index.
    EXPECT_EQ(Ask(c, "imit_key", {1, 0x0200123456}).error, 0);
    auto st = Ask(c, "get_reader_st", {1});
    EXPECT_EQ(st.values.at(0).Value, 0x0200123456u);
    auto ev = Ask(c, "get_event_raw_idx", {c.Events().Write() - 1u});
    ASSERT_FALSE(ev.values.empty());
    EXPECT_EQ(ev.values[1].Value, 0x14u);  // passage started
    // An unknown code is still accepted, but reader 5 does not exist on Vi8 and is refused with 3.
    EXPECT_EQ(Ask(c, "imit_key", {1, 0x99}).error, 0);
    EXPECT_EQ(Ask(c, "imit_key", {5, 0x99}).error, 3);
}

}  // namespace
}  // namespace qd::sim::test
