/*
 * Holds the controller's fixed request and answer tables and the texts of its exchange error
 * codes, and answers lookups over them by linear scan. A request lookup returns the first row
 * whose name matches exactly, giving the command code and the argument format. An answer lookup
 * returns the first row whose name matches and whose length is either not positive or equal to the
 * payload length. It falls back to the wider four-door rows only when the main table has no match.
 * Error codes map to operator texts and symbolic names through one shared table, except that a
 * refused address gets a text built from the address itself. Only constant tables are kept, so the
 * functions may be called in any order and from anywhere.
 */
#include "protocol/qd_cmd.h"

#include <array>
#include <cstdio>

#include "protocol/qd_errors.h"

namespace qd {

namespace {

// Request table: name, command code, argument format. Several names share a
// code; the name selects the argument format, the answer format and the
// engine's handling. get_keys_stat appears twice; the first row is found.
constexpr std::array<TQDRequestFormat, kRequestTableSize> kRequestTable{{
    {"set_time", 0xA1, "d"},  // 0
    {"get_time", 0x0D, ""},  // 1
    {"set_a485", 0x12, "w"},  // 2
    {"set_485_settings", 0x14, "b"},  // 3
    {"set_ETH_settings", 0x16, "wd d d d d w w"},  // 4
    {"get_ETH_settings", 0x17, ""},  // 5
    {"set_a485_by_serial", 0x12, "w w b"},  // 6
    {"set_a485_by_devid", 0x12, "w ddd"},  // 7
    {"get_version", 0xA3, ""},  // 8
    {"get_version2", 0xA3, "b"},  // 9
    {"get_version2_by_serial", 0xA3, "w"},  // 10
    {"get_version2_by_devid", 0xA3, "ddd"},  // 11
    {"set_arm_on", 0xD6, "b"},  // 12
    {"set_arm_off", 0xD7, "b"},  // 13
    {"rst_alarm", 0xDA, "b"},  // 14
    {"mask_shleif", 0xDB, "bb"},  // 15
    {"write_port", 0x81, "bbbbbb"},  // 16
    {"get_last_key", 0x84, "b"},  // 17
    {"get_adc", 0x85, ""},  // 18
    {"get_outs", 0x86, ""},  // 19
    {"read_inputs", 0x88, ""},  // 20
    {"get_events_info", 0x93, ""},  // 21
    {"get_event", 0x94, ""},  // 22
    {"del_event_get", 0x95, ""},  // 23
    {"get_event_raw", 0x96, ""},  // 24
    {"del_event_get_raw", 0x97, ""},  // 25
    {"del_event", 0x98, ""},  // 26
    {"del_events_older", 0x98, "d"},  // 27
    {"get_event_raw_idx", 0x99, "w"},  // 28
    {"reset_events_rpos", 0x9A, ""},  // 29
    {"get_status_arm", 0xD1, ""},  // 30
    {"get_status_short", 0xDD, ""},  // 31
    {"set_shleif", 0xD2, "bwbbbb"},  // 32
    {"get_shleif", 0xD3, "b"},  // 33
    {"set_readers", 0xD4, "b"},  // 34
    {"get_readers", 0xD5, ""},  // 35
    {"erase_mem", 0x91, "b"},  // 36
    {"read_mem", 0x92, "d"},  // 37
    {"fw_prepare", 0xE1, ""},  // 38
    {"fw_write", 0xE2, ""},  // 39
    {"fw_write2", 0xE2, ""},  // 40
    {"fw_update", 0xE3, "b"},  // 41
    {"get_fw_id", 0xE4, ""},  // 42
    {"prepare_search", 0xF1, "b"},  // 43
    {"end_search", 0xA8, ""},  // 44
    {"end_search2", 0xA8, "ddd"},  // 45
    {"write_key", 0x20, "k dd bb bb bb bb b"},  // 46
    {"write_keys_ptr", 0x20, ""},  // 47
    {"erase_keys", 0x21, ""},  // 48
    {"find_key", 0x23, "k"},  // 49
    {"get_keys_count", 0x2E, ""},  // 50
    {"get_keys_stat", 0x2E, "b"},  // 51
    {"read_key_first", 0x22, ""},  // 52
    {"read_key_next", 0x24, ""},  // 53
    {"reset_settings", 0xDE, "b"},  // 54
    {"reset_settings2", 0xDE, "w"},  // 55
    {"get_schcmd", 0x31, "b"},  // 56
    {"write_schcod1", 0x32, "btbbbb"},  // 57
    {"write_schcod2", 0x32, "btbf"},  // 58
    {"start_test", 0xF2, "d"},  // 59
    {"get_test_error_address", 0xAA, ""},  // 60
    {"erase_flash", 0x91, "b"},  // 61
    {"get_port_alg", 0xD8, "b"},  // 62
    {"set_port_alg5", 0xD9, "b b b b bbbbb"},  // 63
    {"set_port_alg7", 0xD9, "b b b b bbbbbbb"},  // 64
    {"imit_key", 0x87, "b k"},  // 65
    {"get_keys_stat", 0x2E, "b"},  // 66
    {"set_mode", 0x01, "bb"},  // 67
    {"get_mode", 0x02, ""},  // 68
    {"write_key_apb", 0x08, "kb"},  // 69
    {"read_key_apb", 0x09, "k"},  // 70
    {"reset_all_apb", 0x10, ""},  // 71
    {"delete_key", 0x2F, "k"},  // 72
    {"set_user_blink", 0xCE, "b wwwww"},  // 73
    {"get_user_blink", 0xCC, "b"},  // 74
    {"set_readers2", 0xD4, "bb"},  // 75
    {"get_reader_st", 0xDC, "b"},  // 76
    {"set_cr_settings", 0x03, "b b"},  // 77
    {"get_cr_settings", 0x04, "b"},  // 78
    {"set_door", 0xC1, "b b b bb bb"},  // 79
    {"get_door", 0xC2, "b"},  // 80
    {"get_status_doors", 0xC3, ""},  // 81
    {"open_access", 0xC4, "b"},  // 82
    {"open_door", 0xC4, "bb"},  // 83
    {"set_door_mode", 0xC5, "bb"},  // 84
    {"get_st_zones", 0xC6, ""},  // 85
    {"set_funcs_prio", 0xC7, "bbbbbbbb"},  // 86
    {"get_funcs_prio", 0xC8, ""},  // 87
    {"get_funcs_prio1", 0xC8, "b"},  // 88
    {"zone_arm", 0xC9, "b"},  // 89
    {"zone_disarm", 0xCA, "b"},  // 90
    {"zone_rst_alarm", 0xCB, "b"},  // 91
    {"write_session", 0x25, "b ww ww ww ww"},  // 92
    {"read_session", 0x26, "b"},  // 93
    {"write_1session", 0x25, "w ww"},  // 94
    {"read_1session", 0x26, "w"},  // 95
    {"write_sessch", 0x27, "b b bbbb bbbb bbbb bbb"},  // 96
    {"read_sessch", 0x28, "b"},  // 97
    {"write_8holidays", 0x29, "b wwwwwwww"},  // 98
    {"read_8holidays", 0x2B, "b"},  // 99
    {"write_holiday", 0x29, "w w"},  // 100
    {"read_holiday", 0x2B, "w"},  // 101
    {"set_keys_sectors", 0xD0, "b"},  // 102
    {"get_keys_sectors", 0xDF, "b"},  // 103
    {"QD243_get_version", 0x11, ""},  // 104
    {"QD243_search", 0x11, ""},  // 105
    {"QD243_set_a485", 0x12, "wbddddw"},  // 106
    {"QD243_get_time", 0x16, "b"},  // 107
    {"QD243_get_mode", 0x16, "b"},  // 108
    {"QD243_rst_key_counter", 0x09, ""},  // 109
    {"QD243_inc_key_counter", 0x0B, ""},  // 110
    {"QD243_read_key", 0x0A, ""},  // 111
    {"QD243_write_key", 0x07, "q b b b b d"},  // 112
    {"QD243_write_keys_ptr", 0x07, ""},  // 113
    {"QD243_erase_keys", 0x08, "ddb"},  // 114
    {"ZIZ_push_open", 0x08, "b"},  // 115
    {"ZIZ_release_open", 0x09, "b"},  // 116
    {"ZIZ_set_shlef_R", 0x0F, "bb"},  // 117
    {"ZIZ_imit_key", 0x0A, "bbk"},  // 118
    {"ZIZ_read_ports", 0x10, ""},  // 119
}};

// Answer table: name, payload length (-1: any), answer format. A row of
// length -1 hides later rows of the same name.
constexpr std::array<TQDAnswerFormat, kAnswerTableSize> kAnswerTable{{
    {"get_time", 4, "d"},  // 0
    {"get_version", 8, "wwfb"},  // 1
    {"get_version", 10, "wwfbw"},  // 2
    {"get_version", 11, "wwfbwb"},  // 3
    {"get_test_error_address", 4, "d"},  // 4
    {"get_version2", 16, "wwddd"},  // 5
    {"get_version2", 8, "wwfb"},  // 6
    {"get_version2_by_serial", 16, "wwddd"},  // 7
    {"get_version2_by_devid", 16, "wwddd"},  // 8
    {"set_a485", 2, "w"},  // 9
    {"set_a485_by_serial", 2, "w"},  // 10
    {"set_a485_by_devid", 2, "w"},  // 11
    {"get_ETH_settings", 26, "wd d d d d w w"},  // 12
    {"get_status_arm", 25, "b(bbb)(bbb)(bbb)(bbb)(bbb)(bbb)(bbb)(bbb)"},  // 13
    {"get_status_arm", 13, "b(bbb)(bbb)(bbb)(bbb)"},  // 14
    {"get_adc", 22, "www wwww wwww"},  // 15
    {"get_adc", 14, "www wwww"},  // 16
    {"get_events_info", 16, "dddd"},  // 17
    {"get_events_info", 10, "wwwww"},  // 18
    {"get_event_raw", -1, "dbbwdd"},  // 19
    {"get_event_raw_idx", -1, "dbbwdd"},  // 20
    {"del_event_get_raw", -1, "dbbwdd"},  // 21
    {"get_shleif", 6, "wbbbb"},  // 22
    {"get_readers", 1, "b"},  // 23
    {"get_readers", 2, "bb"},  // 24
    {"get_cr_settings", 2, "b b"},  // 25
    {"get_reader_st", 16, "q d b bbb"},  // 26
    {"get_last_key", 12, "q bbb b"},  // 27
    {"get_last_key", 25, "q bbb b d q b"},  // 28
    {"get_keys_count", 2, "w"},  // 29
    {"get_keys_count", 4, "ww"},  // 30
    {"get_keys_stat", 24, "wwwffwwwwww"},  // 31
    {"read_key_first", 18, "qddb"},  // 32
    {"read_key_next", 18, "qddb"},  // 33
    {"get_mode", 1, "b"},  // 34
    {"read_key_first", 24, "q dd bb bb wb b"},  // 35
    {"read_key_next", 24, "q dd bb bb wb b"},  // 36
    {"read_key_first", 25, "q dd bb bb bb bb b"},  // 37
    {"read_key_next", 25, "q dd bb bb bb bb b"},  // 38
    {"read_key_apb", 1, "b"},  // 39
    {"get_schcmd", 8, "dbf"},  // 40
    {"get_port_alg", 8, "bbbbbbbb"},  // 41
    {"get_port_alg", 10, "bbbbbbbbbb"},  // 42
    {"get_outs", 4, "d"},  // 43
    {"get_outs", 8, "bbbbbbbb"},  // 44
    {"get_outs", 18, "bbbbbbbbbbbbbbbbbb"},  // 45
    {"read_inputs", 1, "b"},  // 46
    {"read_inputs", 2, "bb"},  // 47
    {"get_user_blink", 10, "wwwww"},  // 48
    {"get_status_doors", 3, "(bbb)"},  // 49
    {"get_status_doors", 6, "(bbb)(bbb)"},  // 50
    {"get_st_zones", 1, "b"},  // 51
    {"get_st_zones", 2, "bb"},  // 52
    {"get_st_zones", 3, "(bbb)"},  // 53
    {"get_st_zones", 6, "(bbb) (bbb)"},  // 54
    {"get_funcs_prio", 8, "bbbbbbbb"},  // 55
    {"get_funcs_prio1", 8, "bbbbbbbb"},  // 56
    {"get_door", 6, "b b bb bb"},  // 57
    {"read_session", 16, "(ww) (ww) (ww) (ww)"},  // 58
    {"read_sessch", 16, "b (bbbbbbbbbbbbbbb)"},  // 59
    {"read_8holidays", 16, "wwwwwwww"},  // 60
    {"get_fw_id", 12, "ddd"},  // 61
    {"get_fw_id", 24, "dddD Dww"},  // 62
    {"get_fw_id", 30, "dddD Dww dw"},  // 63
    {"get_keys_sectors", 15, "bbbffff"},  // 64
    {"QD243_get_version", 10, "wfwbbb"},  // 65
    {"QD243_search", 10, "wfwbbb"},  // 66
    {"QD243_get_time", 7, "b w b bbb"},  // 67
    {"QD243_get_mode", 2, "b b"},  // 68
    {"QD243_read_key", 16, "q b b b b d"},  // 69
}};

// Only the last row of each table is checked. An initializer list shorter than kRequestTableSize
// or kAnswerTableSize leaves its trailing rows value-initialized with an empty name, and this
// assert then fails at compile time. A list that is too long fails to compile on its own.
static_assert(!kRequestTable.back().name.empty() && !kAnswerTable.back().name.empty(),
              "every table row is filled in");

// Answers longer than the table knows: a controller in its four-door mode
// reports one group per door in "get_status_doors".
constexpr TQDAnswerFormat kWiderAnswers[] = {
    {"get_status_doors", 9, "(bbb)(bbb)(bbb)"},
    {"get_status_doors", 12, "(bbb)(bbb)(bbb)(bbb)"},
};

// One row of the error table: the code, the symbolic name returned by ErrorName, and the operator
// text returned by QueryErrorText.
struct TErrorText {
    int code;
    // Empty for the NACK rows, so ErrorName gives an empty view for them just as it does for codes
    // absent from the table.
    std::string_view name;
    std::string_view text;  // empty: "Ошибка %d"
};

// Codes are matched exactly and the first row wins. A row with an empty text (qderr_RxFCS, for
// instance) still has a name for logs but shares the numeric fallback text with unlisted codes.
constexpr TErrorText kErrorTexts[] = {
    {qderr_Nack2, "", "NACK2 (неизвестная команда)"},
    {qderr_Nack3, "", "NACK3 (неверные параметры)"},
    {qderr_Nack4, "", "NACK4"},
    {qderr_Nack5, "", "NACK5"},
    {qderr_Nack6, "", "NACK6 (шлейфы на охране?)"},
    {qderr_CannelNotOpened, "qderr_CannelNotOpened", "канал не открыт"},
    {qderr_PrevCmdBusy, "qderr_PrevCmdBusy", "Предыдущая команда еще выполняется"},
    {qderr_COMMCancel, "qderr_COMMCancel", "Отменено"},
    {qderr_QueueFull, "qderr_QueueFull", "Слишком много отложенных запросов"},
    {qderr_CmdUnknown, "qderr_CmdUnknown", "Неизвестная команда"},
    {qderr_BadAddress, "qderr_BadAddress", ""},
    {qderr_FrameTooLong, "qderr_FrameTooLong", "Слишком длинный запрос"},
    {qderr_LineFrame, "qderr_LineFrame", ""},
    {qderr_FileOpen, "qderr_FileOpen", "Не удалось открыть файл"},
    {qderr_FileRead, "qderr_FileRead", "Не удалось прочитать файл"},
    {qderr_COMMTimeout, "qderr_COMMTimeout", "Таймаут при ожидании ответа"},
    {qderr_RxMinLen, "qderr_RxMinLen", ""},
    {qderr_RxFCS, "qderr_RxFCS", ""},
    {qderr_RxAddr, "qderr_RxAddr", ""},
    {qderr_RxCmdID, "qderr_RxCmdID", ""},
    {qderr_RxCmdLast, "qderr_RxCmdLast", ""},
    {qderr_RxLength, "qderr_RxLength", "Ответ неизвестной длины"},
    {qderr_RxUnreadable, "qderr_RxUnreadable", "Ответ не прочитан"},
};

// A linear search over kErrorTexts. It returns nullptr for an unlisted code, which both callers
// treat as having neither a text nor a name.
const TErrorText* FindError(int code) {
    for (const auto& e : kErrorTexts)
        if (e.code == code) return &e;
    return nullptr;
}

}  // namespace

// Spans over the constant arrays, valid for the program's lifetime. Callers see every row in table
// order, including rows that repeat a name.
std::span<const TQDRequestFormat> RequestTable() { return kRequestTable; }
std::span<const TQDAnswerFormat> AnswerTable() { return kAnswerTable; }

// Names are compared byte for byte, so "Set_time" finds nothing. Where a name has several rows,
// only the earliest is ever returned, and the row comes back as a copy of its three views.
std::optional<TQDRequestFormat> FindRequest(std::string_view name) {
    for (const auto& row : kRequestTable)
        if (row.name == name) return row;
    // For an unknown name, ParseCommandLine leaves the command's arguments unchecked and passes
    // them through as parsed.
    return std::nullopt;
}

// Example: get_version with length 10 skips row 1 (length 8) and returns "wwfbw" from row 2. With
// length 9 it finds no row in either table and returns nothing. A row of length -1, such as
// get_event_raw, matches any payload length, so later rows of that name are never reached.
std::optional<std::string_view> FindAnswerFormat(std::string_view name, int32_t length) {
    for (const auto& row : kAnswerTable)
        if (row.name == name && (row.length <= 0 || row.length == length)) return row.format;
    // Reached only when the main table has no match. For example, get_status_doors has main rows
    // for 3 and 6 bytes only, so a 9-byte answer ends here and gets "(bbb)(bbb)(bbb)".
    for (const auto& row : kWiderAnswers)
        if (row.name == name && row.length == length) return row.format;
    return std::nullopt;
}

// Looks only at kAnswerTable. Each name in kWiderAnswers also has rows there, so the result is the
// same as scanning both tables. A true result does not promise a format for every length:
// FindAnswerFormat may still return nothing.
bool HasAnswerFormat(std::string_view name) {
    for (const auto& row : kAnswerTable)
        if (row.name == name) return true;
    return false;
}

// Built by appending the pieces in order. The length is written in decimal exactly as given, so a
// negative length keeps its minus sign.
std::string AnswerLengthText(std::string_view name, int32_t length) {
    std::string text = "Ответ на ";
    text += name;
    text += " неизвестной длины: ";
    text += std::to_string(length);
    text += " байт";
    return text;
}

// Example: qderr_COMMTimeout returns its own timeout text. qderr_RxAddr, whose text is empty, and
// any code absent from the table both return "Ошибка " followed by the decimal code.
std::string QueryErrorText(int code) {
    const TErrorText* e = FindError(code);
    // The text is copied out of the table into a new string, since the caller receives an owning
    // std::string.
    if (e && !e->text.empty()) return std::string(e->text);
    return "Ошибка " + std::to_string(code);
}

// Only qderr_BadAddress uses the address. For every other code the address is ignored and the
// one-argument text is returned.
std::string QueryErrorText(int code, int address) {
    return code == qderr_BadAddress ? BadAddressText(address) : QueryErrorText(code);
}

// A non-negative address is a two-byte address printed with at least four hex digits. A negative
// one stands for one-byte addressing and is printed negated with at least two digits. Example:
// -300 prints as "12C" and yields the one-byte text; 65536 prints as "10000" and yields the
// two-byte text.
std::string BadAddressText(int address) {
    constexpr std::string_view kAllowed = " (допустимы адреса 0001–FFFF, однобайтовые 01–FF)";
    // 24 bytes hold any unsigned value in hexadecimal, at most eight digits, plus the terminating
    // zero.
    char hex[24];
    // The negative branch negates in 64 bits, so the most negative int does not overflow before
    // the cast to unsigned.
    if (address >= 0)
        std::snprintf(hex, sizeof hex, "%.4X", static_cast<unsigned>(address));
    else
        std::snprintf(hex, sizeof hex, "%.2X", static_cast<unsigned>(-static_cast<int64_t>(address)));
    // The reason is chosen by sign alone: 0 is no controller's address, a positive address is said
    // to exceed FFFF, and a negative one is said to exceed FF.
    std::string text;
    if (address == 0)
        text = "Адрес 0000 недопустим: адрес 0 не может быть адресом контроллера";
    else if (address > 0)
        text = std::string("Адрес ") + hex + " недопустим: больше FFFF";
    else
        text = std::string("Однобайтовый адрес ") + hex + " недопустим: больше FF";
    // Every message ends with the permitted ranges, so the operator sees both the refused address
    // and the valid ones.
    return text + std::string(kAllowed);
}

// Returns a view into the static table rather than a copy, so the name stays valid after the call
// for the program's lifetime.
std::string_view ErrorName(int code) {
    const TErrorText* e = FindError(code);
    return e ? e->name : std::string_view{};
}

}  // namespace qd
