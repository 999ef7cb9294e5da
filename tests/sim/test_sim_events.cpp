// The event ring: burst reading marks records, reading by position marks
// nothing, marking by age, the read position reset, wrapping.
#include <set>

#include "sim_test_util.h"

namespace qd::sim::test {
namespace {

TEST(SimEventRing, FullRingKeepsCapacityMinusOneAndDropsTheOldest) {
    TEventRing ring(5);
    for (uint32_t t = 1; t <= 4; ++t) ring.Push(MakeEvent(t, 0x20));
    EXPECT_EQ(ring.Stored(), 4u);
    ring.MarkOne();  // record 1 read
    ring.Push(MakeEvent(5, 0x20));
    EXPECT_EQ(ring.Stored(), 4u);
    EXPECT_EQ(EventTime(*ring.At(ring.Oldest())), 2u);
    EXPECT_EQ(ring.Unread(), 4u);
    ring.Push(MakeEvent(6, 0x20));  // the oldest, unread, goes: the read position follows
    EXPECT_EQ(EventTime(*ring.Current()), 3u);
    EXPECT_FALSE(ring.At(ring.Write()));  // the empty slot
}

TEST(SimEvents, BurstMarksRecordsAndIndexReadsMarkNothing) {
    TSimController c(Config(TModelKind::Vi8, 1, 0, 10));
    auto info = Ask(c, "get_events_info");
    ASSERT_EQ(info.values.size(), 5u);
    EXPECT_EQ(info.values[0].Value, 10u);  // all new
    const uint64_t oldest = info.values[1].Value, write = info.values[2].Value;
    EXPECT_EQ(write - oldest, 10u);
    EXPECT_NE(Ask(c, "get_status_arm").values[0].Value & 0x80, 0u);

    // Reading by position leaves the new count alone.
    for (uint64_t i = oldest; i < write; ++i) EXPECT_EQ(Ask(c, "get_event_raw_idx", {i}).payload.size(), 16u);
    EXPECT_EQ(Ask(c, "get_events_info").values[0].Value, 10u);
    EXPECT_EQ(Ask(c, "get_event_raw_idx", {write}).error, 4);

    // get_event_raw, then del_event_get_raw per record: each marks the one before.
    auto first = Ask(c, "get_event_raw");
    EXPECT_EQ(first.payload, Ask(c, "get_event_raw_idx", {oldest}).payload);
    int read = 1;
    while (Ask(c, "del_event_get_raw").error == 0) ++read;
    EXPECT_EQ(read, 10);
    EXPECT_EQ(Ask(c, "get_events_info").values[0].Value, 0u);
    EXPECT_EQ(Ask(c, "get_status_arm").values[0].Value & 0x80, 0u);
    EXPECT_EQ(Ask(c, "get_event_raw").error, 4);

    EXPECT_EQ(Ask(c, "reset_events_rpos").error, 0);
    EXPECT_EQ(Ask(c, "get_events_info").values[0].Value, 10u);
    EXPECT_EQ(Ask(c, "del_event").error, 0);
    EXPECT_EQ(Ask(c, "get_events_info").values[0].Value, 9u);
}

TEST(SimEvents, DeleteOlderByAgeByTimeAndAll) {
    TSimController c(Config(TModelKind::Vi8, 1, 0, 0));
    const uint64_t hour = 3600 * 1000;
    c.AddEvent(1000, 0x28);                 // t0
    c.AddEvent(1000 + 2 * hour, 0x2A);      // t0 + 2 h
    c.AddEvent(1000 + 3 * hour, 0x28);      // t0 + 3 h
    const uint64_t now = 1000 + 3 * hour + 1000;
    auto unread = [&] { return Ask(c, "get_events_info", {}, now).values.at(0).Value; };
    const uint64_t events = unread();  // the three, plus health reports of the passing hours
    Ask(c, "del_events_older", {static_cast<uint32_t>(-5400)}, now);  // older than 1.5 h
    EXPECT_LT(unread(), events);
    EXPECT_GE(unread(), 2u);
    Ask(c, "del_events_older", {400000000u + 3 * 3600}, now);  // before t0 + 3 h
    EXPECT_EQ(unread(), 2u);  // the last event and the hourly report logged at that moment
    Ask(c, "del_events_older", {0}, now);
    EXPECT_EQ(unread(), 0u);
}

TEST(SimEvents, PrefilledRecordsAreRealAndOrderedInTime) {
    TSimController c(Config(TModelKind::Vi8, 1, 20, 300));
    const auto& ring = c.Events();
    std::set<int> codes;
    uint32_t last = 0;
    for (uint32_t i = 0; i < ring.Stored(); ++i) {
        auto rec = ring.At((ring.Oldest() + i) % ring.Capacity());
        ASSERT_TRUE(rec);
        EXPECT_GE(EventTime(*rec), last);
        last = EventTime(*rec);
        codes.insert((*rec)[4]);
    }
    EXPECT_EQ(ring.Stored(), 300u);
    EXPECT_GE(codes.size(), 10u);
    EXPECT_LE(last, 400000000u);
}

TEST(SimEvents, RingStartWrapsThePrefilledRecords) {
    TControllerConfig cfg = Config(TModelKind::Vi8, 1, 0, 20);
    cfg.eventCapacity = 1000;
    cfg.ringStart = 990;
    TSimController c(cfg);
    auto info = Ask(c, "get_events_info");
    ASSERT_EQ(info.values.size(), 5u);
    EXPECT_EQ(info.values[0].Value, 20u);   // new
    EXPECT_EQ(info.values[1].Value, 990u);  // oldest
    EXPECT_EQ(info.values[2].Value, 10u);   // write
    EXPECT_EQ(info.values[4].Value, 1000u);
    EXPECT_EQ(Ask(c, "get_event_raw_idx", {999}).payload.size(), 16u);
    EXPECT_EQ(Ask(c, "get_event_raw_idx", {9}).payload.size(), 16u);
    EXPECT_EQ(Ask(c, "get_event_raw_idx", {10}).error, 4);
}

TEST(SimEvents, KeysPresentedOnTheirOwnAreStoredOnesWhenThereAreAny) {
    for (uint32_t keys : {0u, 3u}) {
        TControllerConfig cfg = Config(TModelKind::Vi8, 1, keys, 0);
        cfg.eventEverySec = 20;
        TSimController c(cfg);
        EXPECT_EQ(Ask(c, "get_events_info", {}, 1000).values.at(0).Value, 0u);
        EXPECT_EQ(Ask(c, "get_events_info", {}, 20999).values.at(0).Value, 0u);
        EXPECT_EQ(Ask(c, "get_events_info", {}, 21000).values.at(0).Value, 1u) << keys;
        EXPECT_EQ(static_cast<uint8_t>(Ask(c, "get_event_raw", {}, 21000).payload.at(4)), keys == 0 ? 0x0B : 0x14)
            << keys;
        // Three periods later, three more presentations (a known key's passage also logs its end).
        const uint64_t more = Ask(c, "get_events_info", {}, 81000).values.at(0).Value;
        if (keys == 0) EXPECT_EQ(more, 4u);
        else EXPECT_GE(more, 4u);
    }
}

}  // namespace
}  // namespace qd::sim::test
