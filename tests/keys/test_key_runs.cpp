// Key runs against a fake host: what goes out after each completion, and the
// log, status and count texts the user reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/key_list_ops.h"
#include "keys/key_runs.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"

using namespace qd;

namespace {

// What the fake host saw for each query: the command name and the values of its arguments and
// tags.
struct TSent {
    std::string name;
    std::vector<uint64_t> args;
    std::vector<uint64_t> tags;
};

std::vector<uint64_t> Vals(const TQDDataArray& a) {
    std::vector<uint64_t> out;
    for (const auto& i : a) out.push_back(i.Value);
    return out;
}

TQDDataArray Items(std::initializer_list<uint64_t> values) {
    TQDDataArray out;
    for (uint64_t v : values) {
        TQDDataItem i;
        i.Value = v;
        out.push_back(i);
    }
    return out;
}

class TFakeHost : public IKeyRunHost {
public:
    // Records the query and returns submitError, which a test can set to make submission fail.
    int Submit(std::string_view name, const TQDDataArray& args, const TQDDataArray& tags) override {
        sent.push_back({std::string(name), Vals(args), Vals(tags)});
        return submitError;
    }
    // A key write is submitted as a whole list. The fake keeps that list so tests can check its
    // size.
    int SubmitKeyWrite(std::string_view name, std::shared_ptr<const TKeyWriteList> list) override {
        sent.push_back({std::string(name), {}, {}});
        written = list;
        return 0;
    }
    void SearchLog(const std::string& line) override { log.push_back(line); }
    void Status2(const std::string& text) override { status.push_back(text); }
    void ShowCountQD(const std::string& text) override { countQD = text; }
    void ShowApb(const std::string& text) override { apb = text; }
    bool KeysPageActive() const override { return active; }
    // A fixed time makes the logged start and end texts comparable.
    std::string NowText() const override { return "05-03-21 08:00:00"; }
    void ClearPendingRows() override { pending.clear(); }
    void AddPendingRow(const std::string& row) override { pending.push_back(row); }
    void RunningChanged(bool on) override { running = on; }
    int& KeyCounter() override { return counter; }

    std::vector<TSent> sent;
    std::shared_ptr<const TKeyWriteList> written;
    std::vector<std::string> log, status, pending;
    std::string countQD, apb;
    bool active = true, running = false;
    int counter = -1;
    int submitError = 0;
};

class KeyRuns : public ::testing::Test {
protected:
    // Completes the last query sent with an answer and an error.
    void Complete(const TQDDataArray& answer, int error = 0) {
        ASSERT_FALSE(host_.sent.empty());
        const TSent& last = host_.sent.back();
        TQueryDone d;
        d.Done = true;
        d.CmdName = last.name;
        d.Answer = answer;
        // Echoes the last query's arguments and tags into the completion, so the handler gets back
        // the values it sent.
        d.Args = Items({});
        for (uint64_t v : last.args) d.Args.push_back(Items({v})[0]);
        for (uint64_t v : last.tags) d.Tags.push_back(Items({v})[0]);
        d.ErrorCode = error;
        d.Group = kKeysGroup;
        runs_.Handle(d);
    }
    void AddKey(const std::string& code) {
        TKeyRow row;
        row[kcol::Code] = code;
        table_.AppendRow(row);
    }

    TFakeHost host_;
    TKeyTable table_;
    // Declared after host_ and table_ because members are built in declaration order, so both
    // exist before the run binds to them.
    TKeyRuns runs_{host_, table_};
};

// Twelve items in the classic layout: code, two dates and nine numbers, with 17 as the first
// offset.
TQDDataArray ClassicRecord(uint64_t code) { return Items({code, 0, 100, 1, 2, 3, 4, 17, 0, 255, 255, 0}); }

}  // namespace

TEST_F(KeyRuns, ClassicReadWalksWithCountingContextAndEndsOnNack4) {
    runs_.StartRead(false);
    EXPECT_TRUE(host_.running);
    ASSERT_EQ(host_.sent.back().name, "read_key_first");
    // A row left over from before the run, used to show that the first answer clears the pending
    // list.
    host_.pending = {"stale"};
    Complete(ClassicRecord(0x11));
    EXPECT_EQ(host_.pending.size(), 1u);  // cleared on the first answer
    EXPECT_EQ(host_.sent.back().name, "read_key_next");
    // The tag counts the rows read so far and travels with each next request.
    EXPECT_EQ(host_.sent.back().tags, std::vector<uint64_t>{1});
    Complete(Items({0x22, 5}));  // a record of no known layout: code only
    EXPECT_EQ(host_.sent.back().tags, std::vector<uint64_t>{2});
    EXPECT_EQ(host_.status.back(), "Чтение ключей (2)");
    // NACK 4 ends the walk normally, leaving both rows pending; the unsupported record holds its
    // code alone.
    Complete({}, qderr_Nack4);
    EXPECT_FALSE(host_.running);
    EXPECT_EQ(host_.pending.size(), 2u);
    EXPECT_EQ(host_.log, (std::vector<std::string>{"Чтение ключей начато в 05-03-21 08:00:00",
                                                   "Key not supported [2]",
                                                   "Чтение ключей завершено в 05-03-21 08:00:00"}));
    EXPECT_EQ(host_.status.back(), "Чтение ключей завершено");
}

TEST_F(KeyRuns, ReadEndsWithTheErrorTextOnOtherErrors) {
    runs_.StartRead(false);
    Complete({}, qderr_COMMTimeout);
    // Other errors end the walk as interrupted, with the error text in parentheses.
    EXPECT_EQ(host_.log.back(), "Чтение ключей прервано (Таймаут при ожидании ответа) в 05-03-21 08:00:00");
    EXPECT_EQ(host_.status.back(), "Чтение ключей прервано");
}

// A controller that executed a repeated read_key_next again skipped a key,
// yet the walk ended normally: only the count afterwards tells.
TEST_F(KeyRuns, FinishedReadComparesItsRowsWithTheControllersCount) {
    struct TCase {
        uint64_t count;
        bool warned;
    };
    // Two rows are read in every case: a count of 2 matches, while 3 or 1 does not.
    for (const TCase c : {TCase{2, false}, TCase{3, true}, TCase{1, true}}) {
        SCOPED_TRACE(c.count);
        TFakeHost host;
        TKeyTable table;
        TKeyRuns runs(host, table);
        runs.StartRead(false);
        // Unlike Complete, this echoes only the tags, and each case builds a fresh host and run.
        auto complete = [&](const TQDDataArray& answer, int error) {
            TQueryDone d;
            d.CmdName = host.sent.back().name;
            for (uint64_t v : host.sent.back().tags) d.Tags.push_back(Items({v})[0]);
            d.Answer = answer;
            d.ErrorCode = error;
            runs.Handle(d);
        };
        complete(ClassicRecord(0x11), 0);
        complete(ClassicRecord(0x33), 0);
        complete({}, qderr_Nack4);
        // A read that reached NACK 4 asks the controller for its key count.
        ASSERT_EQ(host.sent.back().name, "get_keys_count");
        const std::size_t logLines = host.log.size();
        // The answer holds the count and the capacity, shown as "count из capacity".
        complete(Items({c.count, 4096}), 0);
        EXPECT_EQ(host.countQD, std::to_string(c.count) + " из 4096");
        const std::string text = "Прочитано ключей: 2, а в памяти QD: " + std::to_string(c.count);
        if (c.warned) {
            EXPECT_EQ(host.status.back(), text);
            EXPECT_EQ(host.log.back(), text + " - прочитайте ключи ещё раз (05-03-21 08:00:00)");
        } else {
            EXPECT_EQ(host.status.back(), "Чтение ключей завершено");
            EXPECT_EQ(host.log.size(), logLines);
        }
        // Later counts (the page shown again, a write) are not compared.
        host.sent.push_back({"get_keys_count", {}, {}});
        // Only the count that follows the read is compared, so a later reply differing by 7 adds
        // no status.
        const std::size_t statuses = host.status.size();
        complete(Items({c.count + 7, 4096}), 0);
        EXPECT_EQ(host.status.size(), statuses);
    }
}

TEST_F(KeyRuns, InterruptedOrQD243ReadsAskForNoCount) {
    runs_.StartRead(false);
    Complete(ClassicRecord(0x11));
    Complete({}, qderr_COMMTimeout);
    // The interrupted walk sends nothing after the failed read_key_next, so no count is asked.
    EXPECT_EQ(host_.sent.back().name, "read_key_next");
    runs_.StartRead(true);
    Complete({}, qderr_Nack4);  // QD243_rst_key_counter on an empty memory
    // A QD2.43 read that ends at once on NACK 4 sends nothing more.
    EXPECT_EQ(host_.sent.back().name, "QD243_rst_key_counter");
}

TEST_F(KeyRuns, QD243ReadWalkShowsTheCounterAtTheEnd) {
    runs_.StartRead(true);
    EXPECT_EQ(host_.sent.back().name, "QD243_rst_key_counter");
    // Tag 1 marks this reset as the start of a read walk. The count walk below sends untagged
    // queries.
    EXPECT_EQ(host_.sent.back().tags, std::vector<uint64_t>{1});
    Complete({});
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(host_.sent.back().name, "QD243_read_key");
        Complete(Items({0x100u + k, 1, 2, 3, 4, 0}));
        ASSERT_EQ(host_.sent.back().name, "QD243_inc_key_counter");
        // Each key takes a read and then an increment. NACK 4 on the third increment ends the walk
        // with three rows and shows 3.
        Complete({}, k < 2 ? 0 : qderr_Nack4);
    }
    EXPECT_EQ(host_.pending.size(), 3u);
    EXPECT_EQ(host_.countQD, "3");
    EXPECT_EQ(host_.status.back(), "Чтение ключей завершено");
}

TEST_F(KeyRuns, QD243CountWalkTexts) {
    struct TCase {
        std::vector<int> errors;  // reset, then each increment
        std::string shown;
    };
    const std::vector<TCase> cases = {
        {{qderr_Nack4}, "0"},
        {{qderr_COMMTimeout}, "???"},
        {{0, 0, 0, qderr_Nack4}, "3"},
        {{0, 0, qderr_COMMTimeout}, "??? 2"},
    };
    for (const TCase& c : cases) {
        host_.sent.clear();
        runs_.StartCount243();
        EXPECT_EQ(host_.countQD, "Подсчёт...");
        for (std::size_t i = 0; i < c.errors.size(); ++i) {
            Complete({}, c.errors[i]);
            // Progress appears once the first increment succeeds: step 0 is the reset and step 1
            // the first increment.
            if (i == 1 && c.errors[i] == 0) {
                EXPECT_EQ(host_.countQD, "Подсчёт... (1)");
            }
        }
        EXPECT_EQ(host_.countQD, c.shown);
        // Count-walk queries carry no tags, unlike the read walk.
        EXPECT_TRUE(host_.sent.back().tags.empty());
    }
}

TEST_F(KeyRuns, ClassicWriteShowsProgressLogsTheEndAndAsksForTheCount) {
    runs_.StartWrite(TKeyRecordKind::Classic, Items({1, 2, 3}));
    EXPECT_EQ(host_.sent.back().name, "write_keys_ptr");
    ASSERT_EQ(host_.written->size(), 3u);
    // Each answer carries the position reached and the total, shown as progress; NACK 3 does not
    // stop the write.
    Complete(Items({2, 3}));
    Complete(Items({3, 3}), qderr_Nack3);  // NACK 3 goes on
    EXPECT_EQ(host_.status, (std::vector<std::string>{"Запись ключа (2 из 3)", "Запись ключа (3 из 3)"}));
    // An empty answer ends the write, which logs the end and asks for the key count.
    Complete({});
    EXPECT_EQ(host_.log.back(), "Запись ключей завершена в 05-03-21 08:00:00");
    EXPECT_EQ(host_.sent.back().name, "get_keys_count");
    Complete(Items({3, 12288}));
    EXPECT_EQ(host_.countQD, "3 из 12288");
    // A one-item count answer lacks the capacity, which is shown as (?).
    Complete(Items({7}));
    EXPECT_EQ(host_.countQD, "7 из (?)");
}

TEST_F(KeyRuns, WriteErrorLogsInterruptionAndStillCounts) {
    runs_.StartWrite(TKeyRecordKind::Classic, Items({1, 2, 3}));
    // NACK 5 stops the write with its text in the log, and the count is asked anyway.
    Complete({}, qderr_Nack5);
    EXPECT_EQ(host_.log.back(), "Запись ключей прервана (" + QueryErrorText(qderr_Nack5) + ") в 05-03-21 08:00:00");
    EXPECT_EQ(host_.sent.back().name, "get_keys_count");
}

TEST_F(KeyRuns, ClassicWriteCompletionsOffTheKeysPageAreIgnored) {
    runs_.StartWrite(TKeyRecordKind::Classic, Items({1, 2}));
    host_.active = false;
    // With the keys page inactive, the classic completion is dropped: nothing is logged and
    // nothing is sent.
    Complete({});
    EXPECT_TRUE(host_.log.empty());
    EXPECT_EQ(host_.sent.back().name, "write_keys_ptr");
    // The QD2.43 write counts on any page.
    runs_.StartWrite(TKeyRecordKind::QD243, Items({1}));
    Complete({});
    EXPECT_EQ(host_.status.back(), "Запись ключей завершена");
}

TEST_F(KeyRuns, DeleteTakesTheCodesAtTheStartAndRemovesTheirRows) {
    for (const char* code : {"01", "02", "03", "04"}) AddKey(code);
    // Each target pairs a key code with the row holding it. true as the second argument removes
    // the rows, and the third argument chooses the QD2.43 overwrite.
    runs_.StartDelete({{2, 1}, {3, 2}}, true, false);
    EXPECT_EQ(host_.status.back(), "Удаление ключа (1 из 2)");
    ASSERT_EQ(host_.sent.back().name, "delete_key");
    EXPECT_EQ(host_.sent.back().args, std::vector<uint64_t>{2});
    // The list changes under the run: the run still deletes only key 3.
    table_.RemoveRows(0, 1);
    Complete({}, qderr_Nack4);  // already absent: the run goes on, the row goes
    EXPECT_EQ(host_.sent.back().args, std::vector<uint64_t>{3});
    EXPECT_EQ(host_.status.back(), "Удаление ключа (2 из 2)");
    Complete({});
    EXPECT_EQ(host_.sent.back().name, "get_keys_count");
    EXPECT_EQ(host_.status.back(), "Удаление ключей завершено");
    // Removing row 0 shifted the indexes, yet the rows holding 02 and 03 are the ones removed,
    // leaving only 04.
    ASSERT_EQ(table_.RowCount(), 1u);
    EXPECT_EQ(table_.Cell(0, kcol::Code), "04");
}

// The list may hold a code twice (the page counts such rows as duplicates):
// the rows the user selected go, not the first rows that hold their codes.
TEST_F(KeyRuns, DeleteRemovesTheSelectedRowsNotTheirTwins) {
    for (const char* code : {"05", "06", "05", "06", "07"}) AddKey(code);
    // Marks the second 05 and the second 06, the rows passed as targets.
    table_.SetCell(2, kcol::ValidTo, "selected");
    table_.SetCell(3, kcol::ValidTo, "selected");
    runs_.StartDelete({{5, 2}, {6, 3}}, true, false);
    Complete({});
    Complete({});
    ASSERT_EQ(table_.RowCount(), 3u);
    // Both marked rows are gone, while the earlier rows with the same codes stay.
    for (std::size_t r = 0; r < 3; ++r) EXPECT_NE(table_.Cell(r, kcol::ValidTo), "selected") << r;
    EXPECT_EQ(table_.Cell(0, kcol::Code), "05");
    EXPECT_EQ(table_.Cell(1, kcol::Code), "06");
    EXPECT_EQ(table_.Cell(2, kcol::Code), "07");
}

TEST_F(KeyRuns, DeleteEndsOnAnErrorAndKeepsRowsInControllerOnlyMode) {
    for (const char* code : {"01", "02"}) AddKey(code);
    // false keeps every row in the list whatever the controller answers.
    runs_.StartDelete({{1, 0}, {2, 1}}, false, false);
    Complete({});
    // A timeout on the second key stops the run. The count is still asked and no row is removed.
    Complete({}, qderr_COMMTimeout);
    EXPECT_EQ(host_.status.back(), "Удаление ключей прервано (" + QueryErrorText(qderr_COMMTimeout) + ")");
    EXPECT_EQ(host_.sent.back().name, "get_keys_count");
    EXPECT_EQ(table_.RowCount(), 2u);
    EXPECT_FALSE(host_.running);
}

TEST_F(KeyRuns, QD243DeleteOverwritesEachKey) {
    AddKey("0A");
    runs_.StartDelete({{10, 0}}, true, true);
    ASSERT_EQ(host_.sent.back().name, "QD243_write_key");
    // The key is overwritten by QD2.43_write_key with its code followed by five zeros, and its row
    // is then removed.
    EXPECT_EQ(host_.sent.back().args, (std::vector<uint64_t>{10, 0, 0, 0, 0, 0}));
    Complete({});
    EXPECT_TRUE(table_.Empty());
    EXPECT_EQ(host_.status.back(), "Удаление ключей завершено");
}

TEST_F(KeyRuns, AntiPassbackTexts) {
    struct TCase {
        TQDDataArray answer;
        int error;
        std::string text;
    };
    // Answers 0 and 1 read as no, 2 and 3 as allowed in one direction or the other, and other
    // values are shown as numbers. NACK 4 reads as key not found and other errors as ?.
    const std::vector<TCase> cases = {
        {Items({0}), 0, "НЕТ"},           {Items({1}), 0, "НЕТ"},
        {Items({2}), 0, "ДА, разрешен ->"}, {Items({3}), 0, "ДА, разрешен <-"},
        {Items({9}), 0, "9"},             {{}, qderr_Nack4, "ключ не найден"},
        {{}, qderr_COMMTimeout, "?"},
    };
    host_.active = false;  // counts on any page
    for (const TCase& c : cases) {
        runs_.ReadApb(0x4E03001234567803ull);
        Complete(c.answer, c.error);
        EXPECT_EQ(host_.apb, "Запрет двойного прохода (АПБ) ключа 4E03001234567803: " + c.text);
    }
    // Only the not-found case sets the status line, and the timeout case after it leaves the line
    // as it was.
    EXPECT_EQ(host_.status.back(), "Ключ не найден");
}

TEST_F(KeyRuns, FindResetAndEraseFollowUps) {
    runs_.FindKey(5);
    Complete({});
    EXPECT_EQ(host_.status.back(), "Ключ найден");
    runs_.FindKey(5);
    Complete({}, qderr_Nack4);
    EXPECT_EQ(host_.status.back(), "Ключ не найден");
    runs_.ResetApb(5);
    EXPECT_EQ(host_.sent.back().args, (std::vector<uint64_t>{5, 0}));
    Complete({}, qderr_Nack3);
    // NACK 3 on the anti-passback reset still leads to a count request.
    EXPECT_EQ(host_.sent.back().name, "get_keys_count");
    runs_.StartErase();
    Complete({});
    EXPECT_EQ(host_.sent.back().name, "get_keys_count");
    runs_.StartErase();
    // A failed erase asks for no count, so erase_keys stays the last query.
    Complete({}, qderr_COMMTimeout);
    EXPECT_EQ(host_.sent.back().name, "erase_keys");
    runs_.StartErase243(1, 2, 3);
    EXPECT_EQ(host_.sent.back().args, (std::vector<uint64_t>{1, 2, 3}));
}

TEST_F(KeyRuns, ADroppedRunEndsVisibly) {
    runs_.StartRead(false);
    Complete(ClassicRecord(1));
    // Dropping a run ends it like an error, with the given reason, and the rows already read stay
    // pending.
    runs_.Dropped("остановлено");
    EXPECT_EQ(host_.log.back(), "Чтение ключей прервано (остановлено) в 05-03-21 08:00:00");
    EXPECT_EQ(host_.status.back(), "Чтение ключей прервано");
    EXPECT_EQ(host_.pending.size(), 1u);  // rows read stay
    EXPECT_FALSE(host_.running);
    runs_.StartWrite(TKeyRecordKind::Classic, Items({1}));
    runs_.Dropped("смена вкладки");
    EXPECT_EQ(host_.log.back(), "Запись ключей прервана (смена вкладки) в 05-03-21 08:00:00");
    const std::size_t lines = host_.log.size();
    runs_.Dropped("остановлено");  // nothing runs: nothing to say
    EXPECT_EQ(host_.log.size(), lines);
}

// ---- List operations -------------------------------------------------------------

TEST(KeyListOps, CountsCaseInsensitiveDuplicatesAndRowsWithoutCode) {
    TKeyTable table;
    for (const char* code : {"00AB", "00ab", "  ", "0001"}) {
        TKeyRow row;
        row[kcol::Code] = code;
        table.AppendRow(row);
    }
    // Codes are compared ignoring case, so 00AB and 00ab give one distinct key and one duplicate.
    // The blank code counts only as without code.
    const TKeyCounts c = CountKeys(table);
    EXPECT_EQ(c.distinct, 2u);
    EXPECT_EQ(c.duplicates, 1u);
    EXPECT_EQ(c.withoutCode, 1u);
    EXPECT_TRUE(c.HasErrors());
    EXPECT_EQ(DuplicatesText(c),
              "При записи в память QD ключи с одинаковым номером будут перезаписываться.\n"
              "Ключи с разным номером добавляются в память.\n\n"
              "Кол-во ключей с разным кодом: 2\nКол-во ключей - дублей: 1\nКол-во ключей без кода: 1");
}

TEST(KeyListOps, SortsByKindStablyWithUnreadableCellsLast) {
    TKeyTable table;
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"A", "05-03-2021 24:00"}, {"b", "garbage"}, {"C", "01-01-10 00:00"}, {"a", "06-03-2021 00:00"}};
    for (const auto& [code, to] : rows) {
        TKeyRow row;
        row[kcol::Code] = code;
        row[kcol::ValidTo] = to;
        row[kcol::Rights1] = code == "b" ? "10" : (code == "C" ? "9" : "x");
        table.AppendRow(row);
    }
    auto codes = [&] {
        std::string out;
        for (std::size_t r = 0; r < table.RowCount(); ++r) out += table.Cell(r, kcol::Code);
        return out;
    };
    // Ascending by end date, C in 2010 comes first and the unreadable b last.
    SortKeyRows(table, kcol::ValidTo, false);
    EXPECT_EQ(codes(), "CAab");  // 24:00 equals 00:00 next day: stable
    // Descending reverses the readable rows but keeps b last, and the equal A and a keep their
    // order.
    SortKeyRows(table, kcol::ValidTo, true);
    EXPECT_EQ(codes(), "AaCb");
    // x cannot be read as a number, so A and a go after 9 and 10 and keep their order.
    SortKeyRows(table, kcol::Rights1, false);
    EXPECT_EQ(codes(), "CbAa");  // 9 before 10 by value
    SortKeyRows(table, kcol::Code, false);
    EXPECT_EQ(codes(), "AabC");  // ignoring case, stable
}
