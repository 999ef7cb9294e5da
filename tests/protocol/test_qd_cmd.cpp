/*
 * Checks the request and answer command tables and the error texts against fixed expectations.
 * RequestTable and AnswerTable have fixed sizes and fixed edge rows, FindRequest looks names up
 * exactly, and FindAnswerFormat picks a format by name and payload length. Every format must pass
 * through DecodeData and EncodeData, and each answer format's field widths are summed against its
 * stated length. The error part covers QueryErrorText with its numbered fallback, BadAddressText
 * for both address forms, and ErrorName.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/qd_cmd.h"
#include "protocol/qd_data.h"
#include "protocol/qd_errors.h"

using namespace qd;

TEST(CommandTables, SizesAndRowsAtTheEdges) {
    const auto req = RequestTable();
    const auto ans = AnswerTable();
    // The sizes are asserted rather than expected, so a changed table stops the test before the
    // fixed indexes below can read past its end.
    ASSERT_EQ(req.size(), 120u);
    ASSERT_EQ(ans.size(), 70u);
    EXPECT_EQ(req[0].name, "set_time");
    EXPECT_EQ(req[46].format, "k dd bb bb bb bb b");
    EXPECT_EQ(req[63].format, "b b b b bbbbb");
    EXPECT_EQ(req[106].format, "wbddddw");
    EXPECT_EQ(req[119].name, "ZIZ_read_ports");
    EXPECT_EQ(req[119].code, 0x10);
    EXPECT_EQ(ans[35].format, "q dd bb bb wb b");
    EXPECT_EQ(ans[69].name, "QD243_read_key");
    EXPECT_EQ(ans[69].format, "q b b b b d");

    for (const auto& row : req) {
        EXPECT_GE(row.code, 0) << row.name;
        EXPECT_LE(row.code, 0xFF) << row.name;
    }
    // The only repeated request name is get_keys_stat, with identical values.
    std::set<std::string_view> names;
    // insert sets .second to false for a name already seen. Only get_keys_stat may repeat, and the
    // two rows compared next must agree in code and format, so whichever one a name lookup finds
    // sends the same request.
    for (const auto& row : req) {
        if (!names.insert(row.name).second) {
            EXPECT_EQ(row.name, "get_keys_stat");
        }
    }
    EXPECT_EQ(req[51].code, req[66].code);
    EXPECT_EQ(req[51].format, req[66].format);
}

TEST(CommandTables, FindRequest) {
    struct Case {
        const char* name;
        int code;
        const char* format;
    };
    // Codes are not unique: del_events_older and del_event share 0x98 with different formats, and
    // erase_flash and erase_mem share 0x91, so rows are told apart by name alone.
    const Case cases[] = {
        {"get_keys_stat", 0x2E, "b"},
        {"del_events_older", 0x98, "d"},
        {"del_event", 0x98, ""},
        {"set_ETH_settings", 0x16, "wd d d d d w w"},
        {"QD243_set_a485", 0x12, "wbddddw"},
        {"erase_flash", 0x91, "b"},
        {"erase_mem", 0x91, "b"},
    };
    for (const auto& c : cases) {
        const auto row = FindRequest(c.name);
        ASSERT_TRUE(row) << c.name;
        EXPECT_EQ(row->name, c.name);
        EXPECT_EQ(row->code, c.code) << c.name;
        EXPECT_EQ(row->format, c.format) << c.name;
    }
    // Lookup is exact and case-sensitive: a trailing space, an empty name and a leading '!' all
    // miss, so a caller strips the '!' first.
    for (const char* missing : {"Get_Version", "GET_TIME", "get_version ", "", "!get_time"})
        EXPECT_FALSE(FindRequest(missing)) << missing;
}

TEST(CommandTables, FindAnswerFormatSelectsByLength) {
    struct Case {
        const char* name;
        int32_t length;
        const char* format;  // nullptr: no row
    };
    // get_version has rows for 8, 10 and 11 bytes but none for 9. get_event_raw gives the same
    // format at 0, 16 and 1000 bytes, so its row is not tied to one length.
    const Case cases[] = {
        {"get_version", 8, "wwfb"},
        {"get_version", 10, "wwfbw"},
        {"get_version", 11, "wwfbwb"},
        {"get_version", 9, nullptr},
        {"get_status_arm", 25, "b(bbb)(bbb)(bbb)(bbb)(bbb)(bbb)(bbb)(bbb)"},
        {"get_status_arm", 13, "b(bbb)(bbb)(bbb)(bbb)"},
        {"get_status_arm", 14, nullptr},
        {"get_event_raw", 0, "dbbwdd"},
        {"get_event_raw", 16, "dbbwdd"},
        {"get_event_raw", 1000, "dbbwdd"},
        {"get_event_raw_idx", 3, "dbbwdd"},
        {"get_fw_id", 24, "dddD Dww"},
        {"get_st_zones", 6, "(bbb) (bbb)"},
        {"get_status_doors", 6, "(bbb)(bbb)"},
        {"get_status_doors", 12, "(bbb)(bbb)(bbb)(bbb)"},  // the four-door mode
        {"get_status_doors", 15, nullptr},
        {"read_key_next", 25, "q dd bb bb bb bb b"},
        {"write_keys_ptr", 0, nullptr},
        {"GET_VERSION", 8, nullptr},
    };
    for (const auto& c : cases) {
        const auto f = FindAnswerFormat(c.name, c.length);
        if (c.format) {
            ASSERT_TRUE(f) << c.name << " " << c.length;
            EXPECT_EQ(*f, c.format) << c.name << " " << c.length;
        } else {
            EXPECT_FALSE(f) << c.name << " " << c.length;
        }
    }
}

// Every row must be usable by the codec: answers decode from a buffer of
// their length (padding reads 0xFF), requests encode a full set of values.
TEST(CommandTables, EveryFormatWorksWithTheCodec) {
    for (const auto& row : AnswerTable()) {
        // A row without a positive length has no size to honour, so it gets 64 bytes, all 0xFF as
        // padding reads.
        const std::size_t length = row.length > 0 ? static_cast<std::size_t>(row.length) : 64;
        const std::string buffer(length, static_cast<char>(0xFF));
        EXPECT_NO_THROW(DecodeData(buffer, row.format)) << row.name << " " << row.length;
    }
    for (const auto& row : RequestTable()) {
        // One default value per format character is at least one per field, since spaces and
        // parentheses count too.
        TQDDataArray values(row.format.size());
        EXPECT_NO_THROW(EncodeData(row.format, values)) << row.name;
    }
}

// A fixed-length row's format consumes exactly its length (a slip in a
// copied format shows here). The short 18-byte key record is the one row
// whose format leaves its last byte unread.
TEST(CommandTables, AnswerFormatsSpanTheirLength) {
    for (const auto& row : AnswerTable()) {
        if (row.length <= 0) continue;
        std::size_t bytes = 0;
        for (char c : row.format) {
            switch (c) {
                // Width in bytes per format character, with spaces and parentheses adding nothing.
                // Example: "wwfb" sums 2+2+3+1 = 8, the length at which get_version answers with
                // that format.
                case 'b': case '*': bytes += 1; break;
                case 'w': bytes += 2; break;
                case 'f': bytes += 3; break;
                case 'd': case 'D': bytes += 4; break;
                case 'q': bytes += 8; break;
                default: break;
            }
        }
        // "qddb" sums 8+4+4+1 = 17, one short of 18, so only that row is allowed a one-byte gap.
        const bool shortKeyRecord = row.length == 18 && row.format == "qddb";
        EXPECT_EQ(bytes + (shortKeyRecord ? 1 : 0), static_cast<std::size_t>(row.length))
            << row.name << " " << row.format;
    }
}

TEST(ErrorTexts, TextsAndFallback) {
    struct Case {
        int code;
        const char* text;
    };
    // Codes 2 to 6 have NACK texts. Other device codes, negative codes and internal codes without
    // their own text fall back to a generic text carrying the number, as 7, 255, -1 and
    // qderr_BadAddress (shown as 1006) do.
    const Case cases[] = {
        {2, "NACK2 (неизвестная команда)"},
        {3, "NACK3 (неверные параметры)"},
        {4, "NACK4"},
        {5, "NACK5"},
        {6, "NACK6 (шлейфы на охране?)"},
        {7, "Ошибка 7"},
        {255, "Ошибка 255"},
        {qderr_CannelNotOpened, "канал не открыт"},
        {qderr_PrevCmdBusy, "Предыдущая команда еще выполняется"},
        {qderr_COMMCancel, "Отменено"},
        {qderr_QueueFull, "Слишком много отложенных запросов"},
        {qderr_CmdUnknown, "Неизвестная команда"},
        {qderr_BadAddress, "Ошибка 1006"},
        {qderr_FrameTooLong, "Слишком длинный запрос"},
        {qderr_LineFrame, "Ошибка 1101"},
        {qderr_FileOpen, "Не удалось открыть файл"},
        {qderr_FileRead, "Не удалось прочитать файл"},
        {qderr_COMMTimeout, "Таймаут при ожидании ответа"},
        {qderr_RxMinLen, "Ошибка 3001"},
        {qderr_RxFCS, "Ошибка 3002"},
        {qderr_RxCmdLast, "Ошибка 3005"},
        {-1, "Ошибка -1"},
    };
    for (const auto& c : cases) EXPECT_EQ(QueryErrorText(c.code), c.text) << c.code;

    // Address 0 is refused in the two-byte form. Above FFFF the text names the two-byte limit. A
    // negative number, the one-byte form, prints as its magnitude in hex and is checked against
    // FF, and only the start of those texts is fixed.
    EXPECT_EQ(BadAddressText(0),
              "Адрес 0000 недопустим: адрес 0 не может быть адресом контроллера "
              "(допустимы адреса 0001–FFFF, однобайтовые 01–FF)");
    EXPECT_EQ(BadAddressText(0x10000).rfind("Адрес 10000 недопустим: больше FFFF (", 0), 0u);
    EXPECT_EQ(BadAddressText(-0x100).rfind("Однобайтовый адрес 100 недопустим: больше FF (", 0), 0u);
    // A finished exchange's text names the refused address; other codes keep their own text.
    EXPECT_EQ(QueryErrorText(qderr_BadAddress, 0), BadAddressText(0));
    EXPECT_EQ(QueryErrorText(qderr_COMMTimeout, 0), QueryErrorText(qderr_COMMTimeout));

    // Named internal codes are spelled as their enumerator, and device codes such as 4 or unknown
    // numbers give an empty string.
    EXPECT_EQ(ErrorName(qderr_RxFCS), "qderr_RxFCS");
    EXPECT_EQ(ErrorName(qderr_COMMTimeout), "qderr_COMMTimeout");
    EXPECT_EQ(ErrorName(4), "");
    EXPECT_EQ(ErrorName(12345), "");
}
