/*
 * Turns controller event records into display text and a hex dump. DecodeEvent looks up the event
 * code in byte 4 in a 256-entry index, built once from kEventRows. Each row holds a function for
 * the door line and, optionally, one for the turnstile line. Both functions receive a TEventParts,
 * which pads the record to 16 bytes and precomputes the key text and the channel, loop, door,
 * turnstile and zone prefixes from bytes 6 and 8 to 15. The helpers below format single fields for
 * the table's functions.
 */
#include "device/qd_event.h"

#include <array>

#include "device/qd_fmt.h"
#include "protocol/qd_data.h"

namespace qd {

namespace {

// Every record is read as exactly this many bytes: shorter input is padded and longer input is
// cut.
constexpr std::size_t kRecordBytes = 16;

// The record with the common parts every description is built from.
struct TEventParts {
    explicit TEventParts(std::string_view raw) {
        // Bytes beyond a short record read as 0xFF. A record that ends before byte 8, for example,
        // gives the all-ones key, which KeyText shows as the network text.
        bytes.fill(0xFF);
        for (std::size_t i = 0; i < raw.size() && i < kRecordBytes; ++i)
            bytes[i] = static_cast<uint8_t>(raw[i]);
        // Byte 6 splits into a low nibble n, the loop, door, zone or function number, and a high
        // nibble c, the channel: 0x23 gives n 3 and c 2.
        n = bytes[6] & 0x0F;
        c = bytes[6] >> 4;
        K = KeyText(Q8());
        // The channel prefix appears only when c is non-zero and the key text is non-empty and not
        // the network text; an empty key text, such as the ...F0 pattern, therefore suppresses it.
        C = (c != 0 && !K.empty() && K != "(по сети)") ? Fmt("Канал %d - ", c) : "";
        // With n zero, L, D, T and Z all stay empty, so rows built on them start directly with
        // their message.
        if (n != 0) {
            L = Fmt("Шлейф %d - ", n);
            D = Fmt("Дверь %d - ", n);
            // The turnstile prefix shows an arrow chosen by n's low bit instead of a number.
            T = Fmt("Турникет %s - ", TurnstileDirection(n).data());
            Z = Fmt("Зона %d - ", n);
        }
        // CD and CT are built after the branch, so they hold at least the channel prefix even when
        // n is zero.
        CD = C + D;
        CT = C + T;
    }

    // The accessors read little-endian values from the padded copy: w(8) is b8 | b9<<8, d(8) joins
    // w(8) and w(10), and Q8 is the 64-bit key from bytes 8 to 15. Offsets must stay at or below
    // 15 for b, 14 for w and 12 for d.
    uint8_t b(int offset) const { return bytes[static_cast<std::size_t>(offset)]; }
    uint16_t w(int offset) const { return static_cast<uint16_t>(b(offset) | (b(offset + 1) << 8)); }
    uint32_t d(int offset) const { return static_cast<uint32_t>(w(offset)) | (static_cast<uint32_t>(w(offset + 2)) << 16); }
    uint64_t Q8() const { return static_cast<uint64_t>(d(8)) | (static_cast<uint64_t>(d(12)) << 32); }
    uint16_t w8() const { return w(8); }
    uint16_t w10() const { return w(10); }
    uint32_t d8() const { return d(8); }
    uint32_t d12() const { return d(12); }

    // Byte 8 is taken as a loop bitmask, listed as in LoopSetText.
    std::string LS() const { return "шлейфы: " + LoopSetText(b(8)); }

    // The firmware part of the power-on record.
    std::string FW() const {
        std::string fw;
        // All-ones in bytes 12 to 15 means no firmware date, so the date part is left out and the
        // text may be empty.
        if (d12() != 0xFFFFFFFFu) fw = ", прошивка от " + DevTimeToText("dd-mm-yy", d12());
        // When bytes 10 and 11 read 0x4301 and byte 9 is non-zero, byte 9 is appended in
        // parentheses with the doors suffix.
        if (w10() == 0x4301 && b(9) != 0) fw = Fmt("%s  (%d дв)", fw.c_str(), b(9));
        return fw;
    }

    // The padded copy that every accessor and EthernetEventText read, never the caller's view.
    std::array<uint8_t, kRecordBytes> bytes{};
    int n = 0;
    int c = 0;
    // Texts built once per record: K key, C channel, L loop, D door, T turnstile, Z zone, CD and
    // CT the channel followed by the door or turnstile prefix.
    std::string K, C, L, D, T, Z, CD, CT;
};

using P = TEventParts;
using TextFn = std::string (*)(const P&);

// One table row: an event code with the functions that build its two lines; rows are reached only
// through EventIndex.
struct TEventRow {
    uint8_t code;
    TextFn door;  // the door line
    TextFn turn;  // the turnstile line; null: the door text serves both
};

// Prints the 32-bit value most significant byte first: 0x01020304 gives 1.2.3.4.
std::string IpText(uint32_t ip) {
    return Fmt("%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
}

// clang-format off
const TEventRow kEventRows[] = {
    {0x09, [](const P& p) { return p.C + "Ключ поставлен в очередь " + p.K; }, nullptr},
    {0x0A, [](const P& p) { return p.C + "Уже есть ключ в очереди " + p.K; }, nullptr},
    {0x0B, [](const P& p) { return p.C + "Неизвестный ключ " + p.K; }, nullptr},
    {0x0C, [](const P& p) { return p.C + "Время действия истекло " + p.K; }, nullptr},
    {0x0D, [](const P& p) { return p.C + "Нет прав" + DoorFunctionText(p.n) + " " + p.K; }, nullptr},
    {0x0E, [](const P& p) { return p.C + "Ключ вне расписания " + p.K; }, nullptr},
    {0x0F, [](const P& p) { return p.C + Fmt("Инф: %.2X %.2X %.2X %.2X %.2X %.2X",
                                             p.b(8), p.b(9), p.b(10), p.b(11), p.b(12), p.b(13)); }, nullptr},
    {0x10, [](const P& p) { return p.C + "Ключ заблокирован! " + p.K; }, nullptr},
    {0x11, [](const P& p) { return p.C + "Ключ занесён автономно " + p.K; }, nullptr},
    {0x12, [](const P& p) { return p.L + "Отмена тревоги при снятии с охраны"; }, nullptr},
    {0x13, [](const P& p) { return p.C + p.Z + "Частичные постановка/снятие запрещены " + p.K; }, nullptr},
    {0x14, [](const P& p) { return p.CD + "Начало прохода " + p.K; }, nullptr},
    {0x15, [](const P& p) { return p.CD + "Дверь не была открыта " + p.K; },
           [](const P& p) { return p.CT + "Турникет не был провёрнут " + p.K; }},
    {0x16, [](const P& p) { return p.CD + "Проход завершен " + p.K; },
           [](const P& p) { return p.CT + "Проход завершен " + p.K; }},
    {0x17, [](const P& p) { return p.CD + "Цикл обработки не завершен " + p.K; }, nullptr},
    {0x18, [](const P& p) { return p.CD + "Дверь оставлена открытой " + p.K; },
           [](const P& p) { return p.CT + "Нет фиксации турникета " + p.K; }},
    {0x19, [](const P& p) { return p.CD + "Проход в открытую дверь " + p.K; },
           [](const P& p) { return p.CT + "Проход в открытый турникет??? " + p.K; }},
    {0x1A, [](const P& p) { return p.CD + " взломана"; },
           [](const P& p) { return p.CT + " взломан"; }},
    {0x1B, [](const P& p) { return p.CD + " закрыта после взлома"; },
           [](const P& p) { return p.CT + " закрыт после взлома"; }},
    {0x1C, [](const P& p) { return p.CD + " обычный режим " + p.K; },
           [](const P& p) { return p.CT + " обычный режим " + p.K; }},
    {0x1D, [](const P& p) { return p.CD + " заблокировано " + p.K; },
           [](const P& p) { return p.CT + " заблокировано " + p.K; }},
    {0x1E, [](const P& p) { return p.CD + " свободный проход " + p.K; },
           [](const P& p) { return p.CT + " свободный проход " + p.K; }},
    {0x1F, [](const P& p) { return p.CD + "Запрет двойного прохода " + p.K; }, nullptr},
    {0x20, [](const P& p) { return "Включение контроллера (" + ResetCauseText(p.b(8)) + ") " + p.FW(); }, nullptr},
    {0x21, [](const P& p) { return p.D + " была открыта"; },
           [](const P& p) { return p.T + " начало проворота"; }},
    {0x22, [](const P& p) { return p.D + " сработал датчик прохода"; },
           [](const P& p) { return p.T + " сработал датчик прохода"; }},
    {0x23, [](const P& p) { return p.C + Fmt("%s триггера №%d ", (p.n & 8) ? "Вкл" : "Выкл", p.n & 7) + p.K; }, nullptr},
    {0x24, [](const P& p) { return p.CD + " закрыта"; },
           [](const P& p) { return p.T + " закрыт"; }},
    {0x25, [](const P& p) { return "Режим: " + DoorCountText(p.b(8)) + "  На охране: " + LoopSetText(p.b(9)) +
                                   "  В тревоге: " + LoopSetText(p.b(10)) +
                                   "  Двери: " + DoorModesText(p.b(11), p.b(8)); }, nullptr},
    {0x26, [](const P& p) { return "IP задан: " + IpText(p.d8()) + ", используется: " + IpText(p.d12()); }, nullptr},
    {0x27, [](const P& p) { return p.CD + "Разрешение двойного прохода " + p.K; }, nullptr},
    {0x28, [](const P& p) { return p.L + "поставлен на охрану"; }, nullptr},
    {0x29, [](const P& p) { return p.L + "задержка выхода"; }, nullptr},
    {0x2A, [](const P& p) { return p.L + "снят с охраны"; }, nullptr},
    // The first letter of "Cнятие" is a Latin C in the controller's texts.
    {0x2B, [](const P& p) { return p.C + p.L + "Cнятие с охраны " + p.K; }, nullptr},
    {0x2C, [](const P& p) { return p.C + "Ключ проигнорирован " + p.K; }, nullptr},
    {0x2D, [](const P& p) { return p.L + "тревога (перевзятие: " + RestoreTimeText(p.b(8)) + ")"; }, nullptr},
    {0x2E, [](const P& p) { return p.L + Fmt("задержка тревоги (%d сек)", p.b(8)); }, nullptr},
    {0x2F, [](const P& p) { return p.L + "«невзятие»"; }, nullptr},
    {0x30, [](const P& p) { return p.L + "автобайпасс"; }, nullptr},
    {0x31, [](const P& p) { return p.L + "ошибка «перевзятия»"; }, nullptr},
    {0x32, [](const P&) { return std::string("Шлейф поставлен на охрану по расписанию"); }, nullptr},
    {0x33, [](const P&) { return std::string("Шлейф снят с охраны по расписанию"); }, nullptr},
    {0x34, [](const P& p) { return p.C + "Картоприёмник: " + CardReceiverEventText(p.b(8)); }, nullptr},
    {0x35, [](const P& p) { return p.C + p.L + "Постановка на охрану " + p.K; }, nullptr},
    {0x36, [](const P& p) { return p.L + "восстановлен"; }, nullptr},
    {0x37, [](const P& p) { return p.D + "Пожарная тревога - замок открыт"; },
           [](const P& p) { return p.T + "Пожарная тревога - проход открыт (потенциальный режим)"; }},
    {0x38, [](const P& p) { return p.L + "попытка снятия с охраны 24ч зоны"; }, nullptr},
    {0x39, [](const P& p) { return p.L + "отмена постановки на охрану"; }, nullptr},
    {0x3A, [](const P& p) { return p.C + p.L + "Отмена тревоги " + p.K; }, nullptr},
    {0x3B, [](const P& p) { return "Ключ: " + p.K; }, nullptr},
    {0x3C, [](const P& p) { return p.L + "перевзятие из тревоги"; }, nullptr},
    {0x3E, [](const P& p) { return p.L + "не исправен (" + LoopFaultText(p.b(8)) + ")"; }, nullptr},
    {0x3F, [](const P& p) { return p.L + "готов"; }, nullptr},
    {0x40, [](const P& p) { return p.L + "не готов"; }, nullptr},
    {0x41, [](const P& p) { return p.C + p.Z + "Постановка на охрану " + p.K; }, nullptr},
    {0x42, [](const P& p) { return p.C + p.Z + "Cнятие с охраны " + p.K; }, nullptr},
    {0x43, [](const P& p) { return p.C + p.Z + "Отмена тревоги " + p.K; }, nullptr},
    {0x46, [](const P& p) { return (p.b(9) == 255 ? "Поставлены на охрану, " : "На охране, ") + p.LS(); }, nullptr},
    {0x47, [](const P& p) { return "Задержка выхода, " + p.LS(); }, nullptr},
    {0x48, [](const P& p) { return "Сняты с охраны, " + p.LS(); }, nullptr},
    {0x49, [](const P& p) { return "Невзятие, " + p.LS(); }, nullptr},
    {0x4A, [](const P& p) { return "Попытка снятия 24ч зоны, " + p.LS(); }, nullptr},
    {0x4B, [](const P& p) { return "Отмена постановки, " + p.LS(); }, nullptr},
    {0x4C, [](const P& p) { return "Отмена тревоги, " + p.LS(); }, nullptr},
    {0x4D, [](const P& p) { return "Отмена тревоги при снятии с охраны, " + p.LS(); }, nullptr},
    {0x4E, [](const P& p) { return "Автобайпас, " + p.LS(); }, nullptr},
    {0x4F, [](const P& p) { return "Перевзятие из тревоги, " + p.LS(); }, nullptr},
    {0xA1, [](const P& p) { return "Синхронизация времени (новое время " +
                                   DevTimeToText("dd-mm-yyyy hh:nn:ss", p.d8()) + ")"; }, nullptr},
    {0xA2, [](const P& p) { return Fmt("Изменение настроек (шлейф %u) %s БАЙПАСС=%d", p.n,
                                       (p.b(10) & 0x0F) == 0 ? "НЕ ИСПОЛЬЗУЕТСЯ, " : "", p.w8() & 1); }, nullptr},
    {0xA3, [](const P& p) { return Fmt("Изменение настроек (выход %u)", p.b(8) + 1u); }, nullptr},
    {0xA4, [](const P& p) { return Fmt("Изменение настроек (доступ %u)", p.c); }, nullptr},
    {0xA5, [](const P& p) { return Fmt("Время загрузки ключей = %u мс", p.d8()); }, nullptr},
    {0xA6, [](const P& p) { return Fmt("Изменение настроек \"тип замка\" %u,%u->%u,%u)",
                                       p.b(8) & 1u, (p.b(8) >> 1) & 1u, p.b(9) & 1u, (p.b(9) >> 1) & 1u); }, nullptr},
    {0xA7, [](const P& p) { return "Сброс настроек на заводские (" + SettingsBlocksText(p.w8()) + ")"; }, nullptr},
    {0xA8, [](const P& p) { return Fmt("Изменение настроек памяти ключей (секторов под ключи: %u)", p.b(8)); }, nullptr},
    {0xA9, [](const P& p) { return Fmt("Изменение адреса 485 (%.4X -> %.4X)", p.d8() & 0xFFFF, p.d8() >> 16); }, nullptr},
    {0xAA, [](const P& p) { return Fmt("Изменение режима (новый %d %s)", p.b(8),
                                       p.d8() >= 0x10000 ? Fmt(", был %u", p.d8() >> 16).c_str() : ""); }, nullptr},
    {0xAB, [](const P&) { return std::string("Изменение настроек считывателей"); }, nullptr},
    {0xAC, [](const P& p) { return EthernetEventText(p.n, &p.bytes[8]); }, nullptr},
    {0xB1, [](const P& p) { return p.C + "Аппаратное событие (" + HardwareEventText(p.b(8), p.b(9), p.b(10)) + ")"; }, nullptr},
    {0xB2, [](const P& p) { return "Контроллер работает, " + Rs485StatsText(p.w8(), p.w10(), p.b(12)); }, nullptr},
    {0xE1, [](const P& p) { return Fmt("Запись ключа (%d): ", p.c) + p.K; }, nullptr},
    {0xE2, [](const P& p) { return "Удаление ключа: " + p.K; }, nullptr},
    {0xE3, [](const P&) { return std::string("Удаление всех ключей"); }, nullptr},
};
// clang-format on

// Event code -> row, built once from the table above.
const std::array<const TEventRow*, 256>& EventIndex() {
    // The static local is built on the first call, once and thread-safely by C++ rules, and then
    // reused by every later call.
    static const std::array<const TEventRow*, 256> index = [] {
        std::array<const TEventRow*, 256> a{};
        // Codes absent from the table keep a null entry; if a code appeared twice, the later row
        // would win.
        for (const TEventRow& row : kEventRows) a[row.code] = &row;
        return a;
    }();
    return index;
}

}  // namespace

// ---- Records ----------------------------------------------------------------------

std::string DecodeEvent(std::string_view raw) {
    // Input of four bytes or fewer has no code byte and is looked up as 0xFF, which has no row.
    const uint8_t code = raw.size() > 4 ? static_cast<uint8_t>(raw[4]) : 0xFF;
    const TEventRow* row = EventIndex()[code];
    // An unknown code still yields the two-line shape with both lines empty, so callers splitting
    // on the newline get two parts.
    if (!row) return "\n";
    const P parts(raw);
    std::string door = row->door(parts);
    // Without a turnstile function, the door line is repeated; the result is always the door line,
    // a newline and the turnstile line.
    std::string turn = row->turn ? row->turn(parts) : door;
    door += '\n';
    door += turn;
    return door;
}

// Each byte becomes two uppercase hex digits and a space. An extra space after bytes 7, 8, 11 and
// 15 groups a record as bytes 0 to 7, byte 8, 9 to 11 and 12 to 15; bytes 0A FF 01 give "0A FF 01
// " with a trailing space.
std::string EventRawHex(std::string_view raw) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size() * 3 + 4);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto byte = static_cast<uint8_t>(raw[i]);
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
        out += ' ';
        if (i == 7 || i == 8 || i == 11 || i == 15) out += ' ';
    }
    return out;
}

// ---- Helpers ----------------------------------------------------------------------

std::string_view TurnstileDirection(int passage) { return (passage & 1) ? "->" : "<-"; }

// Three patterns have fixed texts: all 64 bits set gives the network text, ...F0 gives an empty
// text and ...80 the open-button text. Any other value is shown as 16 hex digits.
std::string KeyText(uint64_t key) {
    if (key == 0xFFFFFFFFFFFFFFFFull) return "(по сети)";
    if (key == 0xFFFFFFFFFFFFFFF0ull) return {};
    if (key == 0xFFFFFFFFFFFFFF80ull) return "(кнопка открывания)";
    return "(ключ: " + Int64ToHex16(key) + ")";
}

// Bit i is loop i+1, listed in ascending order with commas: 0x05 gives "1,3", and an empty mask
// gives the "none" text.
std::string LoopSetText(uint8_t loops) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
        if (!(loops & (1u << i))) continue;
        if (!text.empty()) text += ',';
        text += static_cast<char>('1' + i);
    }
    return text.empty() ? "нет" : text;
}

// Codes 1 and 2 are door counts and 3 is the turnstile; any other value is shown after question
// marks.
std::string DoorCountText(uint8_t doors) {
    switch (doors) {
        case 1: return "1 дв.";
        case 2: return "2 дв.";
        case 3: return "турникет";
        default: return Fmt("??? %d", doors);
    }
}

// Each door takes two bits of modes, door 1 in the lowest pair. A turnstile (3) shows two entries,
// like two doors, and any other doors value returns "?".
std::string DoorModesText(uint8_t modes, uint8_t doors) {
    int count;
    if (doors == 1) count = 1;
    else if (doors == 2 || doors == 3) count = 2;
    else return "?";
    std::string text;
    for (int i = 0; i < count; ++i) {
        // With modes 0x09 and two doors, door 1 reads bits 01, Blocked, and door 2 reads bits 10,
        // Free passage.
        const int shifted = modes >> (2 * i);
        std::string mode;
        switch (shifted & 3) {
            case 0: mode = "Норма"; break;
            case 1: mode = "Заблокировано"; break;
            case 2: mode = "Свободный проход"; break;
            default: mode = Fmt("??? %d", shifted); break;
        }
        if (i > 0) text += ',';
        // Each entry is appended as " [i] - mode", after a comma from the second entry on, so the
        // text begins with a space.
        text = Fmt("%s [%d] - %s", text.c_str(), i + 1, mode.c_str());
    }
    return text;
}

// Only the exact value 1 gives the reset text. Otherwise bits 0x02, 0x04 and 0x08 are checked in
// that order and the first set one wins, so 0x0A reports power. Other values are shown as two hex
// digits.
std::string ResetCauseText(uint8_t cause) {
    if (cause == 1) return "RESET";
    if (cause & 0x02) return "питание";
    if (cause & 0x04) return "программный сброс";
    if (cause & 0x08) return "сторожевой таймер";
    return Fmt("%.2X", cause);
}

// 255 means no reading. Otherwise the byte is scaled by 13.2/128 volts with one decimal, after a
// leading space: 128 gives 13.2 and 97 gives 10.0.
std::string VoltageText(uint8_t raw) {
    if (raw == 255) return {};
    return " " + FixedText(raw * 13.2 / 128.0, 1) + "В";
}

// Zero gives the "no" text; other values give the count with a seconds suffix.
std::string RestoreTimeText(uint8_t seconds) {
    if (seconds == 0) return "нет";
    return std::to_string(seconds) + "сек";
}

// Only the high nibble chooses the text, so 0x25 is read as 2; unknown nibbles print the whole
// byte in hex.
std::string LoopFaultText(uint8_t fault) {
    switch (fault >> 4) {
        case 1: return "ЗАМКНУТ";
        case 2: return "РАЗОМКНУТ";
        case 3: return "КЗ";
        case 4: return "ОБРЫВ";
        default: return Fmt("??? %.2X", fault);
    }
}

// 0 adds nothing, and 1 to 10 each give a suffix that starts with a space or comma, so it can
// follow "no rights" directly. The nibble values 11 to 15 reach the default.
std::string DoorFunctionText(int function) {
    switch (function) {
        case 0: return {};
        case 1: return " на проход";
        case 2: return " блокировки";
        case 3: return " снятия блокировки";
        case 4: return " установки св. прохода";
        case 5: return " снятия св. прохода";
        case 6: return " постановки на охрану";
        case 7: return " снятия с охраны";
        case 8: return " - уже заблокирована";
        case 9: return " - уже в св. проходе";
        case 10: return ", одноразовые карты только в КРП";
        default: return Fmt(" ??? %d", function);
    }
}

std::string CardReceiverEventText(uint8_t state) {
    switch (state) {
        case 0: return "НЕТ КАРТЫ";
        case 1: return "ЕСТЬ КАРТА";
        case 2: return "ВЕРНУТЬ КАРТУ";
        case 3: return "ИЗЪЯТЬ КАРТУ";
        default: return Fmt("%d - ???", state);
    }
}

// Bit i selects name i for bits 0 to 9. Names after the first carry a leading comma, which is
// stripped when bit 0 is clear: 0x0006 gives the readers and outputs names without a leading
// comma.
std::string SettingsBlocksText(uint16_t blocks) {
    static constexpr const char* kBlocks[] = {"шлейфы",   ", считыватели", ", выходы", ", доступ",
                                              ", мигания", ", 485ый",       ", режим",  ", память",
                                              ", езернет", ", КРП"};
    std::string text;
    for (int i = 0; i < 10; ++i)
        if (blocks & (1u << i)) text += kBlocks[i];
    if (text.starts_with(", ")) text.erase(0, 2);
    return text;
}

// n picks the layout. Addresses are printed from the highest byte down because the record holds
// them low byte first, and n outside 1 to 5 gives an empty text.
std::string EthernetEventText(int n, const uint8_t* a) {
    // a[0] is b8, a[7] is b15.
    switch (n) {
        case 1: return Fmt("MAC: %.2X-%.2X-%.2X-%.2X-%.2X-%.2X", a[5], a[4], a[3], a[2], a[1], a[0]);
        case 2: return Fmt("IP: %d.%d.%d.%d, S: %d.%d.%d.%d", a[3], a[2], a[1], a[0], a[7], a[6], a[5], a[4]);
        case 3: return Fmt("GW: %d.%d.%d.%d, M: %d.%d.%d.%d", a[3], a[2], a[1], a[0], a[7], a[6], a[5], a[4]);
        // Port and flags are little-endian 16-bit values from bytes 8–9 and 10–11.
        case 4: return Fmt("Port: %d, Flags: %.4X", a[0] | (a[1] << 8), a[2] | (a[3] << 8));
        case 5: return Fmt("Уст. MAC: %.2X-%.2X-%.2X-%.2X-%.2X-%.2X", a[5], a[4], a[3], a[2], a[1], a[0]);
        default: return {};
    }
}

// sub is record byte 8 and chooses the message; b9 and b10 carry its details, with voltages on the
// VoltageText scale for subs 0x02 to 0x04.
std::string HardwareEventText(uint8_t sub, uint8_t b9, uint8_t b10) {
    switch (sub) {
        case 0x01: {
            std::string text = "питание";
            // For sub 1 the bits of b9 are appended in a fixed order: 0x05 gives the power text,
            // then " > ", then "11V".
            if (b9 & 0x04) text += " > ";
            if (b9 & 0x08) text += " < ";
            if (b9 & 0x01) text += "11V";
            if (b9 & 0x02) text += "7V";
            return text;
        }
        case 0x02: return "питание = " + VoltageText(b10) + ", " + ((b9 & 0x08) ? "<= 7В" : ">= 7.5В");
        case 0x03: return "просадка питания 12В до" + VoltageText(b10) + ", было" + VoltageText(b9);
        case 0x04: return "скачок питания 12В до" + VoltageText(b10) + ", было" + VoltageText(b9);
        case 0x10: {
            static constexpr const char* kBlocks[] = {"шлейфов", "считывателей", "выходов", "доступа",
                                                      "миганий", "485го",        "режима",  "памяти",
                                                      "езернета", "КРП"};
            std::string text = b9 == 1   ? "не удалось записать настройки "
                               : b9 == 2 ? "не удалось прочитать настройки "
                                         : Fmt("flash %d ", b9);
            // For sub 0x10, b9 values 1 and 2 are write and read failures, and b10 from 0 to 9
            // names the settings block. Any other combination appends b10 as a number after a
            // comma.
            if ((b9 == 1 || b9 == 2) && b10 <= 9) text += kBlocks[b10];
            else text = Fmt("%s, %d ", text.c_str(), b10);
            return text;
        }
        case 0x11: return "не удалось прочитать настройки - будут использоваться заводские";
        case 0x12: return "не удалось прочитать настройки выходов - будут использоваться заводские";
        case 0x13: return "не удалось записать настройки";
        case 0x14: return "не удалось записать настройки выходов";
        case 0x15: return "не удалось прочитать настройку памяти ключи/события - будет использоваться заводская";
        case 0x16: return "не удалось записать настройку памяти ключи/события - будет использоваться заводская";
        case 0x21: return "не удалось прочитать статус охраны из NVRAM";
        case 0x22: return "не удалось прочитать статус доступа из NVRAM";
        case 0x30: return "неисправность кнопки открывания";
        case 0x31: return "неисправность кнопки считывателя";
        case 0x40: return "адрес по 485му изменился";
        case 0x50: return "часы не идут";
        case 0x51: return "часы пошли";
        case 0x60: return "отсутствует езернет-модуль";
        case 0x61: return Fmt("переинициализация езернет-модуля [код %d]", b9);
        case 0x62: return std::string("линк: ") + (b9 == 0 ? "нет" : "есть");
        case 0x63: return "конфликт IP-адресов";
        case 0x65: return "успешная переинициализация ethernet-модуля";
        // Unknown subs are shown as two hex digits.
        default: return Fmt("%.2X", sub);
    }
}

// Bit i of flags adds counter name i for bits 0 to 10. The address is printed as four hex digits
// and the voltage byte through VoltageText.
std::string Rs485StatsText(uint16_t address, uint16_t flags, uint8_t voltage) {
    static constexpr const char* kFlags[] = {" RX",     " FRM_OK", " FRM_ER", " FCS_OK",
                                             " FCS_ER", " ADR_OK", " ADR_ER", " RX_RPT",
                                             " TX_OK",  " TX_NK",  " TX_RP"};
    std::string text = Fmt("A485: %.4X [", address);
    for (int i = 0; i < 11; ++i)
        if (flags & (1u << i)) text += kFlags[i];
    text += "]";
    text += VoltageText(voltage);
    return text;
}

}  // namespace qd
