// The events tab's arithmetic: ring summaries, where a re-read starts, how
// chains go on and end, the row text and the "del_events_older" arguments.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

#include "eventlog/events_reading.h"

namespace app {
namespace {

qd::TQDDataArray Values(const std::vector<uint64_t>& values) {
    qd::TQDDataArray out;
    // Only the fourth member, Value, is set; the text fields stay empty.
    for (uint64_t v : values) out.push_back(qd::TQDDataItem{{}, {}, {}, v});
    return out;
}

// Tags as the page gives them: 32-bit signed values.
qd::TQDDataArray Tags(const std::vector<int32_t>& tags) {
    qd::TQDDataArray out;
    // Goes through uint32_t, so a negative tag keeps its 32-bit pattern. For example, -3 becomes
    // 4294967293 in the 64-bit Value.
    for (int32_t t : tags) out.push_back(qd::TQDDataItem{{}, {}, {}, static_cast<uint32_t>(t)});
    return out;
}

TEST(EventRingSummary, FourAndFiveValuesAndAnythingElse) {
    // Four values read as new, read, write, memory and are shown as [read..write].
    EXPECT_EQ(EventRingSummary(Values({3, 17, 999, 1000})), "Новых: 3, Память: 1000, [17..999]");
    // Five values: new, oldest, write, middle, memory; shown as [oldest..middle..write].
    EXPECT_EQ(EventRingSummary(Values({0, 990, 10, 5, 1000})), "Новых: 0, Память: 1000, [990..5..10]");
    // The largest 32-bit new count is printed as it is, not wrapped or clipped.
    EXPECT_EQ(EventRingSummary(Values({4294967295u, 0, 0, 1})), "Новых: 4294967295, Память: 1, [0..0]");
    for (std::size_t n : {0u, 1u, 3u, 6u}) {
        EXPECT_EQ(EventRingSummary(Values(std::vector<uint64_t>(n, 1))), "???") << n;
        EXPECT_FALSE(ReadEventRing(Values(std::vector<uint64_t>(n, 1)))) << n;
    }
}

struct TPlanCase {
    const char* what;
    std::vector<uint64_t> answer;
    int64_t requested;
    TReReadPlan::Kind kind;
    uint32_t index, count;
};
// Lets gtest name each parameter by its description instead of dumping the struct's bytes.
void PrintTo(const TPlanCase& c, std::ostream* os) { *os << c.what; }

class ReReadPlan : public ::testing::TestWithParam<TPlanCase> {};

TEST_P(ReReadPlan, StartsAtTheOldestOfTheRecordsAsked) {
    const TPlanCase& c = GetParam();
    auto ring = ReadEventRing(Values(c.answer));
    ASSERT_TRUE(ring);
    const TReReadPlan plan = PlanReRead(*ring, c.requested);
    EXPECT_EQ(plan.kind, c.kind);
    if (c.kind == TReReadPlan::Kind::Read) {
        EXPECT_EQ(plan.index, c.index);
        EXPECT_EQ(plan.count, c.count);
        // The plan carries the ring's memory size, which the following by-index steps use to wrap.
        EXPECT_EQ(plan.memory, ring->memory);
    }
}

using K = TReReadPlan::Kind;
// Worked cases: write 999 asking 10 starts at 989. Write 3 asking 10 wraps to 3 - 10 + 1000 = 993.
// Write 0 asking 5000 gives the full 999 from 1. Oldest 990 and write 10 hold 20 records, so
// asking 50 gives 20 from 990, and asking 10 starts at 10 - 10 = 0. Any negative request means
// all. Memory 0, positions at or past memory, or positions past 16 bits give Impossible.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReReadPlan,
    ::testing::Values(
        // Four values take the ring as full: 999 records of 1000.
        TPlanCase{"four values, all", {0, 0, 999, 1000}, -1, K::Read, 0, 999},
        TPlanCase{"four values, 10", {5, 0, 999, 1000}, 10, K::Read, 989, 10},
        TPlanCase{"four values, write 3, 10 wraps", {0, 0, 3, 1000}, 10, K::Read, 993, 10},
        TPlanCase{"four values, more than memory", {0, 0, 0, 1000}, 5000, K::Read, 1, 999},
        // Five values: oldest 990, write 10: 20 records from 990 over the end.
        TPlanCase{"five values wrapped, 50", {20, 990, 10, 990, 1000}, 50, K::Read, 990, 20},
        TPlanCase{"five values wrapped, 10", {20, 990, 10, 990, 1000}, 10, K::Read, 0, 10},
        TPlanCase{"five values, all", {0, 100, 300, 100, 1000}, -1, K::Read, 100, 200},
        TPlanCase{"five values, negative other than -1", {0, 100, 300, 100, 1000}, -7, K::Read, 100, 200},
        TPlanCase{"stored 0", {0, 42, 42, 42, 1000}, 10, K::NothingStored, 0, 0},
        TPlanCase{"asked 0", {0, 0, 42, 0, 1000}, 0, K::NothingStored, 0, 0},
        // States no ring can be in send nothing.
        TPlanCase{"memory 0", {0, 0, 0, 0, 0}, 10, K::Impossible, 0, 0},
        TPlanCase{"write outside the ring", {0, 0, 1000, 0, 1000}, 10, K::Impossible, 0, 0},
        TPlanCase{"oldest outside the ring", {0, 1500, 10, 0, 1000}, 10, K::Impossible, 0, 0},
        TPlanCase{"four values, write outside", {0, 0, 5000, 1000}, -1, K::Impossible, 0, 0},
        TPlanCase{"beyond the 16-bit position", {0, 0, 70000, 100000}, 10, K::Impossible, 0, 0}));

TEST(EventChains, BurstReadsSixtyFiveRecordsThenMarksTheLast) {
    // The first step follows get_event_raw with new data. Each following tag is one higher, so
    // tags 1..64 plus the first record make 65 reads before del_event marks the last.
    TChainStep step = NextBurstStep({}, true);  // get_event_raw has no tags
    int followUps = 0;
    while (step.kind == TChainStep::Kind::DelEventGetRaw) {
        ++followUps;
        EXPECT_EQ(step.tag, followUps);
        step = NextBurstStep(Tags({step.tag}), true);
    }
    EXPECT_EQ(followUps, 64);
    EXPECT_EQ(step.kind, TChainStep::Kind::DelEvent);
    // Nothing new came: the burst ends without marking anything.
    EXPECT_EQ(NextBurstStep(Tags({7}), false).kind, TChainStep::Kind::Stop);
    EXPECT_EQ(NextBurstStep({}, false).kind, TChainStep::Kind::Stop);
}

TEST(EventChains, ReReadWalksForwardWrappingAndStopsAtZero) {
    // The wrapped ring: 20 records from 990.
    uint32_t index = 990;
    int32_t left = 19;
    std::vector<uint32_t> positions{index};
    for (;;) {
        // The tags carry the records still to read and the memory size, and the answer carries the
        // index just read. Each step moves the index forward by one modulo memory and lowers the
        // count by one. The chain stops when no records are left.
        TChainStep step = NextReReadStep(Tags({left, 1000}), Values({index}));
        if (step.kind == TChainStep::Kind::Stop) break;
        ASSERT_EQ(step.kind, TChainStep::Kind::RawIdx);
        EXPECT_EQ(step.memory, 1000);
        index = step.index;
        left = step.tag;
        positions.push_back(index);
        ASSERT_LE(positions.size(), 21u);
    }
    ASSERT_EQ(positions.size(), 20u);
    // 990..999 are followed by 0..9, so the walk crosses the ring's end after ten reads.
    EXPECT_EQ(positions[9], 999u);
    EXPECT_EQ(positions[10], 0u);
    EXPECT_EQ(positions.back(), 9u);
    // Tags that cannot come from a start stop the chain.
    EXPECT_EQ(NextReReadStep(Tags({-3, 1000}), Values({5})).kind, TChainStep::Kind::Stop);
    EXPECT_EQ(NextReReadStep(Tags({3, 0}), Values({5})).kind, TChainStep::Kind::Stop);
    EXPECT_EQ(NextReReadStep(Tags({3}), Values({5})).kind, TChainStep::Kind::Stop);
    EXPECT_EQ(NextReReadStep(Tags({3, 1000}), {}).kind, TChainStep::Kind::Stop);
}

// Five-value ring states: new, oldest, write, read, memory; four values:
// new, read, write, memory. The read position is where the new records start.
struct TAuditCase {
    // A plain description, printed by PrintTo to name the case.
    const char* what;
    std::vector<uint64_t> before;  // the state the burst starts from
    uint32_t received;
    std::vector<uint64_t> after;  // the first state after the burst
    // Expected Check result: the number of records marked read but never received, or none when no
    // warning is due.
    std::optional<uint32_t> skipped;
};
void PrintTo(const TAuditCase& c, std::ostream* os) { *os << c.what; }

class BurstAudit : public ::testing::TestWithParam<TAuditCase> {};

TEST_P(BurstAudit, TellsRecordsMarkedReadButNeverReceived) {
    const TAuditCase& c = GetParam();
    TBurstAudit audit;
    // Start takes the ring before the burst, Record counts each record received, and End closes
    // the burst. Check then compares with the first state read afterwards.
    audit.Start(*ReadEventRing(Values(c.before)));
    for (uint32_t i = 0; i < c.received; ++i) audit.Record();
    audit.End();
    EXPECT_EQ(audit.Check(*ReadEventRing(Values(c.after))), c.skipped);
}

// Worked cases: read position 0 moving to 10 with 9 received leaves 1 skipped. Across the end,
// read 995 moving to 5 is 10 marked, so 7 received leaves 3. In the four-value case the new count
// falls from 5 to 0 with 3 received, leaving 2. Receiving more than was marked, a resized ring, or
// a new count past memory gives no warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, BurstAudit,
    ::testing::Values(
        TAuditCase{"every record received", {10, 0, 10, 0, 1000}, 10, {0, 0, 10, 10, 1000}, std::nullopt},
        TAuditCase{"one repeat executed again", {10, 0, 10, 0, 1000}, 9, {0, 0, 10, 10, 1000}, 1u},
        TAuditCase{"new records during the burst", {10, 0, 10, 0, 1000}, 10, {3, 0, 13, 10, 1000}, std::nullopt},
        TAuditCase{"across the ring's end", {10, 990, 5, 995, 1000}, 7, {0, 990, 5, 5, 1000}, 3u},
        TAuditCase{"the last request never arrived", {10, 0, 10, 0, 1000}, 10, {1, 0, 10, 9, 1000}, std::nullopt},
        TAuditCase{"four values", {5, 0, 20, 1000}, 3, {0, 0, 20, 1000}, 2u},
        TAuditCase{"the ring changed size", {10, 0, 10, 0, 1000}, 9, {0, 0, 10, 10, 500}, std::nullopt},
        TAuditCase{"a new count beyond the ring", {10, 0, 10, 0, 1000}, 9, {1000, 0, 10, 10, 1000}, std::nullopt}));

TEST(BurstAuditSteps, OnlyTheFirstStateAfterTheEndCounts) {
    const TEventRingState start = *ReadEventRing(Values({10, 0, 10, 0, 1000}));
    const TEventRingState skippedTwo = *ReadEventRing(Values({0, 0, 10, 10, 1000}));
    TBurstAudit audit;
    // Check before any Start has nothing to compare against and returns none.
    EXPECT_FALSE(audit.Check(skippedTwo));  // no burst yet
    audit.Start(start);
    for (int i = 0; i < 8; ++i) audit.Record();
    EXPECT_FALSE(audit.Check(skippedTwo));  // a poll while the burst runs
    audit.End();
    EXPECT_EQ(audit.Check(skippedTwo), 2u);
    // A reported shortfall is cleared, so the same state is not reported twice.
    EXPECT_FALSE(audit.Check(skippedTwo));  // said once
    audit.Start(start);
    audit.End();
    audit.Forget();  // the operator marked records read meanwhile
    EXPECT_FALSE(audit.Check(skippedTwo));
}

TEST(EventRow, SkippedRecordsWarningRow) {
    EXPECT_EQ(SkippedEventsText(3), "Внимание: пропущено событий: 3 (в QD помечены как считанные, но не получены)");
    const std::string text = SkippedEventsText(1);
    // The warning row holds the time, "---" as the code cell, and the warning text in both
    // description cells, each line ending in a line break.
    EXPECT_EQ(SkippedEventsRowText(1, qd::EncodeDateTime(2026, 12, 15, 12, 30, 5)),
              "15-12-26  12:30:05\n---\n" + text + "\n" + text + "\n");
}

TEST(EventRow, CellsOfARecordAndOfShorterAnswers) {
    // The time comes from Value[0] as seconds from 01-01-10 00:00:00, and the code from Value[1]
    // in decimal padded to three digits, then in hex with 'h'. The description and raw lines are
    // taken from the Text fields.
    qd::TQDDataArray answer = Values({0, 0x0B, 0, 0, 0, 0});
    answer[0].Text = "Неизвестный ключ (по сети)\nНеизвестный ключ (по сети)";
    answer[1].Text = "00 00 00 00 0B 00 00 00  FF ";
    EXPECT_EQ(EventRowText(answer),
              "01-01-10  00:00:00\n011 0Bh\nНеизвестный ключ (по сети)\nНеизвестный ключ (по сети)\n"
              "00 00 00 00 0B 00 00 00  FF \n");
    // 2010-01-02 03:04:05, code 0xE3.
    EXPECT_EQ(EventRowText(Values({86400 + 3 * 3600 + 4 * 60 + 5, 0xE3})), "02-01-10  03:04:05\n227 E3h\n");
    // A shorter answer gives only the lines its values allow; an empty answer gives an empty
    // string.
    EXPECT_EQ(EventRowText(Values({0})), "01-01-10  00:00:00\n");
    EXPECT_EQ(EventRowText({}), "");
}

TEST(EventDelOlder, ArgumentsOfTheFiveItems) {
    const qd::TDateTime noonOfADay = qd::EncodeDateTime(2026, 12, 15, 12, 30, 0);
    // Item 1 gives the device time of midnight of the given day, a whole number of days. Items 0,
    // 2 and 3 give negative spans of an hour, a day and a week; item 4 gives 0.
    const auto today = DelOlderArgument(1, noonOfADay);
    ASSERT_TRUE(today);
    EXPECT_GT(*today, 0);
    EXPECT_EQ(*today % 86400, 0);
    EXPECT_EQ(*today, static_cast<int32_t>(qd::DateTimeToDevTime(qd::EncodeDateTime(2026, 12, 15))));
    EXPECT_EQ(DelOlderArgument(0, noonOfADay), -3600);
    EXPECT_EQ(DelOlderArgument(2, noonOfADay), -86400);
    EXPECT_EQ(DelOlderArgument(3, noonOfADay), -604800);
    EXPECT_EQ(DelOlderArgument(4, noonOfADay), 0);
    for (int tag : {-1, 5, 100}) EXPECT_FALSE(DelOlderArgument(tag, noonOfADay)) << tag;
    // The first day of device time, or a clock before it: 0 would mean "all".
    EXPECT_FALSE(DelOlderArgument(1, qd::EncodeDateTime(2010, 1, 1, 18, 0, 0)));
    EXPECT_FALSE(DelOlderArgument(1, qd::EncodeDateTime(2005, 6, 1, 18, 0, 0)));
    // One second into the second device day gives that day's midnight, 86400.
    EXPECT_EQ(DelOlderArgument(1, qd::EncodeDateTime(2010, 1, 2, 0, 0, 1)), 86400);
}

}  // namespace
}  // namespace app
