// The settings file and its parts that need no controller: the strict JSON
// reader, the checks a file passes before anything is sent, and the writes
// a record turns into on the wire.
#include <gtest/gtest.h>

#include <string>

#include "backup/json_value.h"
#include "backup/settings_diff.h"
#include "backup/settings_file.h"
#include "protocol/qd_cmd.h"

namespace {

using namespace qd::backup;

TEST(BackupJson, RefusesWhatIsNotStrictJsonWithThePlace) {
    const struct {
        std::string text;
        std::string says;
    } cases[] = {
        {"{\"a\": 1,}", "ожидалось имя поля"},
        {"{\"a\": 1, \"a\": 2}", "повторяется"},
        {"[1, 2", "ожидалось «,» или «]»"},
        {"{\"a\": \"\x01\"}", "управляющий символ"},
        {"{\"a\": \"\xC3\x28\"}", "не в UTF-8"},
        {"{\"a\": NaN}", "ожидалось значение"},
        {"{\"a\": 99999999999999999999}", "вне диапазона"},
        {"{} {}", "лишний текст"},
        {"{\"a\": \"\\ud800\"}", "суррогат"},
        {std::string(40, '[') + std::string(40, ']'), "вложенность"},
        {"{\n  \"a\": tru\n}", "строке 2, позиция 8"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseJson(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
    }
    std::string error;
    // The third argument sets limits; 100 spaces are refused against the 64-byte limit before any
    // parsing, and the message quotes that limit. The 8 is not exercised by this case.
    EXPECT_FALSE(ParseJson(std::string(100, ' '), error, {64, 8}));
    EXPECT_NE(error.find("больше 64 байт"), std::string::npos) << error;
}

TEST(BackupJson, ReadsBackWhatItWrites) {
    TJson doc = TJson::Object();
    doc.Set("text", TJson::Str("Шлейф \"1\"\\\n\t"));
    // This is -(2^53 + 1), which a double cannot hold exactly, so the round trip shows integers
    // are kept as integers rather than passing through floating point.
    doc.Set("n", TJson::Int(-9007199254740993));
    TJson list = TJson::Array();
    list.Push(TJson::Bool(true));
    list.Push(TJson());
    doc.Set("list", std::move(list));
    // Both the indented and the compact output must parse back to the same value, and the escaped
    // quote, backslash, newline and tab in the string must come back unchanged.
    for (const std::string& text : {doc.Dump(), doc.Compact()}) {
        std::string error;
        auto back = ParseJson(text, error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(back->Compact(), doc.Compact());
        EXPECT_EQ(back->Find("text")->AsString(), "Шлейф \"1\"\\\n\t");
        EXPECT_EQ(back->Find("n")->AsInt(), -9007199254740993);
    }
}

// A small VI8 file: the mode and one loop.
std::string VI8File(const std::string& version, const std::string& loopHex, const std::string& extraField = "") {
    // The version is spliced in unquoted, so callers pass it as JSON number text. extraField is
    // pasted inside the loop's "fields" object right after "type", so it must begin with a comma.
    // "tool" and "note" are members the reader is expected to skip.
    return "{\"format\": \"zelvarprog-settings\", \"version\": " + version +
           ", \"tool\": \"ignored\", \"controller\": {\"model_code\": \"3322\", \"serial\": 21001, \"address\": "
           "\"0001\"},"
           "\"groups\": {\"mode\": {\"records\": {\"mode\": {\"hex\": \"02\"}}},"
           "\"loops\": {\"records\": {\"loop3\": {\"hex\": \"" +
           loopHex + "\", \"note\": 1, \"fields\": {\"type\": 2" + extraField + "}}}}}}";
}

TEST(BackupFile, TakesAGoodFileAndIgnoresMembersItDoesNotKnow) {
    std::string error;
    auto s = SnapshotFromText(VI8File("1", "21 00 12 0A 1E 0F"), error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->controller.code, 0x3322);
    EXPECT_EQ(s->controller.serial, 21001);
    const TRecordData* loop = s->Find(TGroupId::Loops)->Find("loop3");
    ASSERT_TRUE(loop);
    // The length is given explicitly because the record holds a zero byte, which would otherwise
    // end the literal early.
    EXPECT_EQ(loop->raw, std::string("\x21\x00\x12\x0A\x1E\x0F", 6));
    // What it writes, it reads again unchanged.
    auto again = SnapshotFromText(SnapshotToText(*s), error);
    ASSERT_TRUE(again) << error;
    // Writing the snapshot and reading it back must give a snapshot with no differences.
    EXPECT_TRUE(DiffSnapshots(*s, *again).Equal());
}

// Each bad loop record differs from the good one "21 00 12 0A 1E 0F" in one place: a third byte of
// 16 is reported as type 6 and 32 as zone 3, a record one byte short, a non-hex byte, or a "zone"
// field that disagrees with the bytes. Each refusal must carry its expected fragment.
TEST(BackupFile, RefusesANewerFormatAndBadValuesWithAClearMessage) {
    const struct {
        std::string text;
        std::string says;
    } cases[] = {
        {VI8File("2", "21 00 12 0A 1E 0F"), "более новой версией программы (формат 2"},
        {VI8File("1", "21 00 16 0A 1E 0F"), "loop3\": тип шлейфа = 6, допустимо 0..5"},
        {VI8File("1", "21 00 32 0A 1E 0F"), "зона = 3, допустимо 0..2"},
        {VI8File("1", "21 00 12 0A 1E"), "неверная длина записи: 5 байт"},
        {VI8File("1", "21 00 12 0A 1E 0G"), "не шестнадцатеричные байты"},
        {VI8File("1", "21 00 12 0A 1E 0F", ", \"zone\": 2"), "поле \"zone\" не совпадает с байтами записи"},
        {"{\"format\": \"other\", \"version\": 1}", "не файл настроек"},
        {"[]", "ожидался объект"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(SnapshotFromText(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// The request payload a record's write puts on the wire.
std::string Wire(const TWriteCall& w) {
    // An unknown command name yields text that cannot match any expected hex, so that case fails
    // with the name shown.
    const auto request = qd::FindRequest(w.cmd);
    return request ? qd::BytesToHex(qd::EncodeData(request->format, w.args)) : "no such command " + w.cmd;
}

// WriteFor turns a record's file bytes, plus the controller's current bytes where the record needs
// them, into one command call. Traced from the cases: loop3 is sent as "03" followed by the
// record; the trailing 07 07 07 of priorities go out as zeros; one byte of reader types picks
// set_readers and two bytes pick set_readers2; receiver2 sends "02" and only its first byte; mode
// gets a zero byte appended; and of the fifteen sector bytes only the second is sent.
TEST(BackupRecords, WriteTheBytesTheControllerTakesAndKeepWhatIsItsOwn) {
    const auto bytes = [](const std::string& hex) { return qd::HexToBytes(hex); };
    const struct {
        TGroupId group;
        std::string key, raw, current, cmd, wire;
    } cases[] = {
        {TGroupId::Loops, "loop3", "21 00 12 0A 1E 0F", "", "set_shleif", "03 21 00 12 0A 1E 0F"},
        // The lock jumper is reported, never written.
        {TGroupId::Doors, "door2", "8C 03 01 02 03 04", "", "set_door", "02 0C 03 01 02 03 04"},
        {TGroupId::Doors, "priorities", "02 01 03 04 05 07 07 07", "", "set_funcs_prio", "02 01 03 04 05 00 00 00"},
        {TGroupId::Readers, "types", "02", "", "set_readers", "02"},
        {TGroupId::Readers, "types", "02 01", "", "set_readers2", "02 01"},
        {TGroupId::Readers, "receiver2", "05 09", "", "set_cr_settings", "02 05"},
        {TGroupId::Outputs, "output6", "04 FF 00 00 01 07 02 00 00 00", "", "set_port_alg7",
         "06 04 FF 00 00 01 07 02 00 00 00"},
        {TGroupId::Outputs, "blink2", "00 00 00 00 04 00 24 00 00 00", "", "set_user_blink",
         "02 00 00 00 00 04 00 24 00 00 00"},
        {TGroupId::Mode, "mode", "01", "", "set_mode", "01 00"},
        {TGroupId::Memory, "sectors", "10 04 08 00 00 00 00 00 00 00 00 00 00 00 00", "", "set_keys_sectors", "04"},
        // The controller's own MAC stays; the module bits are its to report.
        {TGroupId::Ethernet, "settings", "03 02 01 DC 08 00 0A 01 A8 C0 00 FF FF FF 01 01 A8 C0 00 00 00 00 FB 27 5B 00",
         "66 55 44 33 22 11 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "set_ETH_settings",
         "66 55 44 33 22 11 0A 01 A8 C0 00 FF FF FF 01 01 A8 C0 00 00 00 00 FB 27 0B 00"},
    };
    for (const auto& c : cases) {
        const auto spec = RecordFromKey(c.group, c.key);
        ASSERT_TRUE(spec) << c.key;
        const TWriteCall w = WriteFor(*spec, bytes(c.raw), bytes(c.current));
        EXPECT_EQ(w.cmd, c.cmd) << c.key;
        EXPECT_EQ(Wire(w), c.wire) << c.key;
    }
}

// For each model code every group is asked for its records in mode 2, and a group must have a
// reason from GroupLack exactly when it has no records, so the two functions cannot disagree. A
// model with no groups, like 0x0243, yields an empty string and zero records.
TEST(BackupRecords, EachModelHasTheGroupsItsPagesShow) {
    const struct {
        uint16_t code;
        std::string groups;  // the keys of the groups it has
        int records;         // in all, in mode 2
    } cases[] = {
        {0x3322, "mode loops readers outputs doors memory ethernet", 1 + 8 + 3 + 20 + 3 + 1 + 1},
        {0x4322, "mode loops readers outputs doors memory", 1 + 4 + 3 + 12 + 3 + 1},
        {0x230F, "mode outputs doors memory", 1 + 6 + 3 + 1},
        {0x0003, "loops readers memory", 8 + 1 + 1},
        {0x3107, "mode loops readers outputs doors memory", 1 + 8 + 1 + 16 + 2 + 1},
        {0x0243, "", 0},
    };
    for (const auto& c : cases) {
        std::string groups;
        int records = 0;
        for (const auto& g : AllGroups()) {
            const auto list = GroupRecords(c.code, g.id, 2);
            EXPECT_EQ(list.empty(), GroupLack(c.code, g.id).has_value()) << g.key;
            if (list.empty()) continue;
            // The space goes only between keys, so the string is built in the order AllGroups
            // gives.
            groups += groups.empty() ? "" : " ";
            groups += g.key;
            records += static_cast<int>(list.size());
        }
        EXPECT_EQ(groups, c.groups) << std::hex << c.code;
        EXPECT_EQ(records, c.records) << std::hex << c.code;
    }
    // Only the values returned for these argument pairs are fixed here; the same second argument
    // gives 1 for 0x3322 and 2 for 0x3207.
    EXPECT_EQ(DoorRecordCount(0x3322, 1), 1);
    EXPECT_EQ(DoorRecordCount(0x3322, 3), 2);
    EXPECT_EQ(DoorRecordCount(0x3207, 1), 2);  // a fixed two-door model
}

}  // namespace
