/*
 * Holds the version-code tables and derives everything model-specific from a 16-bit code.
 * ModelCapsFor clears the marker bit, splits the code into letter, family, model and revision, and
 * answers one selector at a time. TCurrentModel stores the current code and forwards to it. The
 * known-model table gives names and the unknown check, and the seven-item type list maps codes to
 * box indexes and back. The remaining functions format version, serial, address, firmware-build
 * and door-configuration texts from answer arrays.
 */
#include "device/qd_model.h"

#include <algorithm>

#include "device/qd_fmt.h"

namespace qd {

namespace {

// One line per known code, in the order of the program's model list.
constexpr TModelRow kModels[] = {
    {0x0243, "QD2.43"},
    {0x0003, "ОХРАННЫЙ"},
    {0x230E, "QD2 (с 23.06.2015)"},
    {0x230F, "QD2 (с 07.08.2015)"},
    {0x4301, "DI4 (с 03.09.2013)"},
    {0x4302, "DI4 (с 09.09.2013)"},
    {0x4303, "DI4 (с 13.09.2013)"},
    {0x4305, "DI4 (с 24.09.2013)"},
    {0x4306, "DI4 (с 10.10.2013)"},
    {0x4307, "DI4 (с 31.10.2013)"},
    {0x4309, "DI4 (с 02.12.2013)"},
    {0x430A, "DI4 (с 07.05.2014)"},
    {0x430B, "DI4 (с 02.06.2014)"},
    {0x430D, "DI4 (с 13.10.2014)"},
    {0x430E, "DI4 (с 01.11.2014)"},
    {0x430F, "DI4 (с 07.08.2015)"},
    {0x4320, "DI4 (с 17.11.2015)"},
    {0x4321, "DI4 (с 08.08.2017)"},
    {0x4322, "DI4 (с 13.10.2020)"},
    {0x5321, "QD6 (с 26.02.2020)"},
    {0x5322, "QD6 (с 13.10.2020)"},
    {0x3101, "VI8, 1 дверь"},
    {0x3201, "VI8, 2 двери"},
    {0x3102, "VI8, 1 дверь (с 19.06.2012)"},
    {0x3202, "VI8, 2 двери (с 19.06.2012)"},
    {0x3103, "VI8, 1 дверь (с 27.06.2012)"},
    {0x3203, "VI8, 2 двери (с 27.06.2012)"},
    {0x3104, "VI8, 1 дверь (с 10.10.2012)"},
    {0x3204, "VI8, 2 двери (с 10.10.2012)"},
    {0x3105, "VI8, 1 дверь (с 25.10.2012)"},
    {0x3205, "VI8, 2 двери (с 25.10.2012)"},
    {0x3106, "VI8, 1 дверь (с 15.01.2013)"},
    {0x3206, "VI8, 2 двери (с 15.01.2013)"},
    {0x3107, "VI8, 1 дверь (с 14.04.2013)"},
    {0x3207, "VI8, 2 двери (с 14.04.2013)"},
    {0x3301, "VI8 (с 04.09.2013)"},
    {0x3302, "VI8 (с 09.09.2013)"},
    {0x3303, "VI8 (с 13.06.2013)"},
    {0x3305, "VI8 (с 24.09.2013)"},
    {0x3306, "VI8 (с 10.10.2013)"},
    {0x3307, "VI8 (с 31.10.2013)"},
    {0x3308, "VI8 (с 28.11.2013)"},
    {0x3309, "VI8 (с 01.12.2013)"},
    {0x3310, "VI8 DS бета, (с 19.02.2014)"},
    {0x3311, "VI8 DS бета, (с 19.03.2014)"},
    {0x330A, "VI8 (с 07.05.2014)"},
    {0x330B, "VI8 (с 02.06.2014)"},
    {0x330D, "VI8 (с 13.10.2014)"},
    {0x330E, "VI8 (с 01.11.2014)"},
    {0x330F, "VI8 (с 07.08.2015)"},
    {0x3320, "VI8 (с 17.11.2015)"},
    {0x3321, "VI8 (с 08.08.2017)"},
    {0x3322, "VI8 (с 13.10.2020)"},
};

// The item order is the box's index order: the values 0 to 6 returned by TypeListIndexForCode must
// stay in step with it.
constexpr TTypeListItem kTypeList[] = {
    {"VI8", 0x3320},
    {"VI8 (4 считывателя)", 0x3420},
    {"QD6", 0x5320},
    {"DI4", 0x4320},
    {"QD2", 0x2320},
    {"ОХРАННЫЙ", 0x0030},
    {"QD2.43", 0x0243},
};

// The parts of a code the capability rules look at.
struct TCodeParts {
    // Example 0x3320: letter '3' (0x33), family 0x3000, model 0x3300 (bits 8 to 14 kept in place),
    // revision 0x20 = 32.
    explicit TCodeParts(uint16_t code)
        : letter(static_cast<char>((code >> 8) & 0x7F)),
          family(code & 0x7000),
          model(code & 0x7F00),
          revision(code & 0xFF) {}
    // A zero letter, as in codes below 0x0100, never matches.
    bool LetterIn(std::string_view letters) const {
        return letter != 0 && letters.find(letter) != std::string_view::npos;
    }
    bool ModelIn(std::initializer_list<int> models) const {
        return std::find(models.begin(), models.end(), model) != models.end();
    }
    char letter;
    int family;
    int model;
    int revision;
};

}  // namespace

// ---- The model in use -------------------------------------------------------------

bool TCurrentModel::SetCode(uint16_t code, bool byHand) {
    // Clearing the marker makes a marked and an unmarked answer from the same controller count as
    // no change; `byHand` is only updated on a real change.
    code = static_cast<uint16_t>(code & ~kVersionMarkerBit);
    if (code == code_) return false;
    code_ = code;
    byHand_ = byHand;
    return true;
}

// ---- Capabilities -----------------------------------------------------------------

int ModelCapsFor(uint16_t code, int selector) {
    code = static_cast<uint16_t>(code & ~kVersionMarkerBit);
    // This code is answered before the letter rules, which would otherwise read 0x02 as a letter.
    if (code == kCodeQD243) return selector == cap_Family ? -2 : 0;

    const TCodeParts c(code);
    const int F = c.family;
    const int M = c.model;
    const int R = c.revision;
    const bool readersFamily = M == 0x2000 || c.ModelIn({0x3100, 0x3200, 0x3300, 0x4100, 0x4200,
                                                         0x4300, 0x5300});
    switch (selector) {
        case cap_Family:
            return F == 0x2000 ? 1 : F == 0x3000 ? 5 : F == 0x4000 ? 2 : F == 0x5000 ? 4 : 0;
        case cap_Loops:
            // Family 0 covers codes below 0x1000, such as the alarm-only 0x0003, which gets 8
            // loops.
            return F == 0 || F == 0x3000 ? 8 : F == 0x2000 ? 2 : F == 0x4000 || F == 0x5000 ? 4 : 0;
        case cap_Readers:
            // Example: 0x3420 has model 0x3400 and 4 readers; codes below 0x0100 have model 0 and
            // 1 reader.
            return M == 0 ? 1 : readersFamily ? 2 : M == 0x3400 ? 4 : 0;
        case cap_AccessDirections:
            return c.LetterIn("#1234ABCS") ? 4 : 0;
        case cap_DoorCount:
            // -1 tells DoorConfigText that the controller's mode sets the door count.
            return c.LetterIn("#3CS") ? -1 : c.LetterIn("1A") ? 1 : c.LetterIn("2B") ? 2 : 0;
        case cap_Zones:
            return c.LetterIn("1A") ? 1 : c.LetterIn("234BCS") ? 2 : 0;
        case cap_BlinkPatterns:
            return c.ModelIn({0x3300, 0x4300, 0x5300}) ? 1 : 0;
        case cap_Outputs:
            return F == 0 ? 8 : F == 0x2000 ? 6 : F == 0x3000 ? 18 : F == 0x4000 || F == 0x5000 ? 12 : 0;
        case cap_Encryption:
            // Revisions compare as plain numbers: 0x3308 (R = 8) has encryption, 0x3307 does not.
            return c.LetterIn("#3CS") && R >= 8 ? 1 : 0;
        case cap_Ethernet:
            return (M == 0x5300 || c.LetterIn("34")) && R >= 8 ? 1 : 0;
        case cap_EthernetModule:
            return c.ModelIn({0x3300, 0x5300}) && R >= 10 ? 1 : 0;
        case cap_CardReceivers:
            return (c.ModelIn({0x4300, 0x5300}) || c.LetterIn("34")) && R >= 13 ? 1 : 0;
        case cap_OpenDoor:
            return c.LetterIn("#34CS") && R >= 14 ? 1 : 0;
        case cap_ZoneColumns:
            return c.letter == 0 || c.LetterIn("1234ABCS") ? 1 : 0;
        case cap_LoopPage:
            return F == 0 || F == 0x3000 || F == 0x4000 || F == 0x5000 ? 1 : 0;
        case cap_ReaderTest:
            return (c.ModelIn({0x4300, 0x5300}) || c.LetterIn("34")) && R >= 32 ? 1 : 0;
        case cap_ResetReaders:
            // The recursion uses the same code with cap_Readers, which does not recurse, so it
            // ends; 0x3420 counts 2 here but 4 as cap_Readers.
            return M == 0x3400 ? 2 : ModelCapsFor(code, cap_Readers);
        case cap_FourReaders:
            return M == 0x3400 ? 1 : 0;
        case cap_KeyWriteVariant:
            // Strictly above 32, unlike the >= thresholds elsewhere: 0x3420 gives 0, 0x3421 gives
            // 1.
            return M == 0x3400 && R > 32 ? 1 : 0;
        case cap_LockOutput:
            return M == 0x3400 && R != 0 ? 1 : 0;
        case cap_OutputTimed:
            return c.ModelIn({0x3300, 0x4300, 0x5300}) && R >= 34 ? 1 : 0;
        default:
            return 0;
    }
}

// ---- Model table and type list ----------------------------------------------------

std::span<const TModelRow> ModelTable() { return kModels; }

// The match is exact, so a code with bit 15 still set is never known.
bool IsKnownModel(uint16_t code) { return !ModelName(code).empty(); }

std::string_view ModelName(uint16_t code) {
    for (const TModelRow& row : kModels)
        if (row.code == code) return row.name;
    return {};
}

std::span<const TTypeListItem> TypeList() { return kTypeList; }

// Codes below 0x30, and any code outside the ranges below, select nothing.
int TypeListIndexForCode(uint16_t code) {
    if (code < 0x30) return -1;
    if (code == 0x30) return 5;
    if (code == kCodeQD243) return 6;
    if (code >= 0x2300 && code <= 0x23FF) return 4;
    if (code >= 0x3300 && code <= 0x33FF) return 0;
    if (code >= 0x3400 && code <= 0x34FF) return 1;
    if (code >= 0x4300 && code <= 0x43FF) return 3;
    if (code >= 0x5300 && code <= 0x53FF) return 2;
    return -1;
}

// Bounds are checked here, so a stale or negative box index gives nothing instead of reading past
// the list.
std::optional<uint16_t> TypeListCode(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kTypeList))) return std::nullopt;
    return kTypeList[index].code;
}

// Only the first four characters are read: "3320abc" gives 0x3320, "12" gives 0x12, "G1" gives
// nothing. Four digits fill exactly 16 bits, so the shifts cannot overflow.
std::optional<uint16_t> CodeFromTypedText(std::string_view text) {
    text = text.substr(0, 4);
    if (text.empty()) return std::nullopt;
    uint16_t code = 0;
    for (char ch : text) {
        int d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else return std::nullopt;
        code = static_cast<uint16_t>((code << 4) | d);
    }
    return code;
}

// ---- Door configuration label -----------------------------------------------------

std::optional<std::string> DoorConfigText(int value, uint16_t code) {
    switch (value) {
        case 0: return "?";
        case 1: return "1 ДВЕРЬ";
        case 2: return "2 ДВЕРИ";
        case 3: return "ТУРНИКЕТ";
        // The model decides: 0x3101 gives "1 дв", and a model with door count 0 hides both labels.
        case -1: {
            const int doors = ModelCapsFor(code, cap_DoorCount);
            if (doors == 0) return std::nullopt;
            return Fmt("%d дв", doors);
        }
        default: return Fmt("??? %d", value);
    }
}

// ---- Firmware identity and version display ----------------------------------------

std::string FlashChipText(uint32_t code, uint32_t flags) {
    // Example: flags 3 appends "E 2B", flags 0 only "D".
    std::string text = code == 0x241F ? "AT45DB041" : code == 0x251F ? "AT45DB081" : "?";
    text += (flags & 2) ? "E" : "D";
    if (flags & 1) text += " 2B";
    return text;
}

std::string FirmwareBuildText(const TQDDataArray& answer) {
    if (answer.size() <= 2) return "???";
    return DevTimeToText("dd-mm-yyyy hh:nn:ss", static_cast<uint32_t>(answer[2].Value));
}

// The boot-loader part needs more than four items and reads item 5, or 0 when there is none: five
// items give "Btldr v0000\r\n". The line break is always added, and the chip text needs item 7.
std::string FirmwareHintText(const TQDDataArray& answer) {
    std::string hint;
    if (answer.size() > 4) {
        const uint64_t bootLoader = answer.size() > 5 ? answer[5].Value : 0;
        hint = Fmt("Btldr v%.04X", static_cast<unsigned>(bootLoader));
    }
    hint += "\r\n";
    if (answer.size() > 7)
        hint += FlashChipText(static_cast<uint32_t>(answer[7].Value),
                              answer.size() > 8 ? static_cast<uint32_t>(answer[8].Value) : 0);
    return hint;
}

// The decimal form shows the top 4 bits in hexadecimal and the low 12 bits in decimal: 0x1234
// gives "1.564", the plain form "1234".
std::string AddressPanelText(uint64_t address, bool decimalAddress) {
    const unsigned a = static_cast<unsigned>(address & 0xFFFF);
    if (decimalAddress) return Fmt("%X.%u", a >> 12, a & 0xFFF);
    return Fmt("%.4X", a);
}

std::string VersionPanelText(uint64_t code) { return Fmt("%.4X", static_cast<unsigned>(code & 0xFFFF)); }

// Example: serial 0x1234 gives "04660 / 0x1234".
std::string SerialPanelText(const TQDDataArray& answer) {
    if (answer.size() < 5) return {};
    const unsigned serial = static_cast<unsigned>(answer[4].Value & 0xFFFF);
    return Fmt("%.5u / 0x%.04X", serial, serial);
}

namespace {
// The two bytes of the low word change places: 0x3412 gives 0x1234.
unsigned SwapWord(uint64_t v) {
    const unsigned w = static_cast<unsigned>(v & 0xFFFF);
    return ((w & 0xFF) << 8) | (w >> 8);
}
}  // namespace

// Each field stays empty when its item is missing; the serial is item 2 and the address the low
// byte of item 3.
TQD243VersionTexts QD243VersionTexts(const TQDDataArray& answer) {
    TQD243VersionTexts t;
    if (answer.size() > 0) t.version = Fmt("%.4X", SwapWord(answer[0].Value));
    if (answer.size() > 2) t.serial = Fmt("%.4X", SwapWord(answer[2].Value));
    if (answer.size() > 3) t.address = Fmt("%.2X", static_cast<unsigned>(answer[3].Value & 0xFF));
    return t;
}

// Any other mode prints "? " and the number, e.g. 5 gives "? 5".
std::string QD243ModeText(int64_t mode) {
    switch (mode) {
        case 0: return "2дв";
        case 1: return "1дв";
        case 2: return "тбр";
        default: return Fmt("? %lld", static_cast<long long>(mode));
    }
}

}  // namespace qd
