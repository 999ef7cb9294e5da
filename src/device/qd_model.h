// Model identification and capabilities.
//
// Every controller names its model and firmware revision with a 16-bit
// version code. Each window keeps the code of the controller it works with in
// a TCurrentModel and derives everything model-specific from it through
// ModelCapsFor: this is the single place where model differences live.
//
//   bit 15     marker ("AA" label); cleared before the code is used or stored
//   bits 8-14  model letter: '#' QD2, '1' VI8 one door, '2' VI8 two doors,
//              '3' VI8, '4' VI8 four readers, 'A'..'C' DI4, 'S' QD6
//   bits 0-7   firmware revision
//
// 0x0243 is the QD2.43 (its own command set), 0x0003 the alarm-only model.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/qd_data.h"

namespace qd {

constexpr uint16_t kVersionMarkerBit = 0x8000;
constexpr uint16_t kCodeQD243 = 0x0243;
constexpr uint16_t kCodeAlarmOnly = 0x0003;

// ---- Capabilities -----------------------------------------------------------------

// Selectors of the capability function. Unlisted selectors yield 0.
enum TModelCap : int {
    cap_Family = 0,           // 1 QD2, 5 VI8, 2 DI4, 4 QD6, 0 other; -2 the QD2.43
    cap_Loops = 1,            // alarm loops
    cap_Readers = 2,          // reader channels
    cap_AccessDirections = 3, // nonzero: doors exist
    cap_DoorCount = 4,        // fixed door count; -1 set by the controller's mode
    cap_Zones = 5,
    cap_BlinkPatterns = 7,    // user blink patterns
    cap_Outputs = 8,
    cap_Encryption = 11,
    cap_Ethernet = 13,
    cap_EthernetModule = 14,  // module type and presence shown
    cap_CardReceivers = 15,   // card-receiver settings, wide reader grid, key grid
    cap_OpenDoor = 16,        // "open_door" instead of "open_access"
    cap_ZoneColumns = 17,     // zone columns of the loop status grid
    cap_LoopPage = 18,        // loop settings page shown
    cap_ReaderTest = 21,
    cap_ResetReaders = 22,    // reader channels as counted by the reset and reader pages
    cap_FourReaders = 23,     // door modes 4 and 5; extended key records
    cap_KeyWriteVariant = 24,
    cap_LockOutput = 25,      // output function 21 "Замок"
    cap_OutputTimed = 26,     // output option "вкл. на время"
};

// The capability for a given code (the marker bit is ignored).
int ModelCapsFor(uint16_t code, int selector);

// ---- Model table ------------------------------------------------------------------

struct TModelRow {
    uint16_t code;
    std::string_view name;
};

std::span<const TModelRow> ModelTable();  // 53 rows, in order
// Looked up as 4 upper-case hexadecimal digits: "is the code known?"
bool IsKnownModel(uint16_t code);
std::string_view ModelName(uint16_t code);  // empty when unknown

// ---- Type list (CB_QDType) --------------------------------------------------------

struct TTypeListItem {
    std::string_view item;
    uint16_t code;
};

std::span<const TTypeListItem> TypeList();  // 7 items
// The item a code selects; -1 for none (the box's text is cleared).
int TypeListIndexForCode(uint16_t code);
// The code of an item; nothing for an index outside the list.
std::optional<uint16_t> TypeListCode(int index);
// Text typed into the box: hexadecimal from its first four characters;
// nothing when they are not hexadecimal.
std::optional<uint16_t> CodeFromTypedText(std::string_view text);

// ---- Door configuration label (ShowDoorConfig) ------------------------------------

// 0 "?", 1 "1 ДВЕРЬ", 2 "2 ДВЕРИ", 3 "ТУРНИКЕТ", -1 "%d дв" with the fixed
// door count of `code` (no text when that is 0), other "??? %d".
// Nothing means: hide Label_QDMode and Label_Mode.
std::optional<std::string> DoorConfigText(int value, uint16_t code);

// ---- The model in use -------------------------------------------------------------

// The model a window works with: the version code of its controller (0, no
// capabilities, until one is known) and what follows from it. Each main
// window owns one and hands it to its pages read-only; nothing about the
// model is kept per process, so several windows, demos and tests can work
// with different controllers side by side.
class TCurrentModel {
public:
    TCurrentModel() = default;
    explicit TCurrentModel(uint16_t code) { SetCode(code); }

    // The current version code, marker bit cleared.
    uint16_t Code() const { return code_; }
    // Stores the code (marker bit cleared). Returns true when it changed; only
    // then is `byHand` kept as the way the model was last chosen.
    bool SetCode(uint16_t code, bool byHand = false);
    // True when the last change came from a choice in the type list
    // (CB_QDType) rather than from a controller's answer.
    bool ChosenByHand() const { return byHand_; }

    // The capability function over the current code.
    int Caps(int selector) const { return ModelCapsFor(code_, selector); }
    bool IsQD243() const { return code_ == kCodeQD243; }
    // Label_QDMode for a door configuration (DoorConfigText over the current code).
    std::optional<std::string> ShowDoorConfig(int value) const { return DoorConfigText(value, code_); }

private:
    uint16_t code_ = 0;
    bool byHand_ = false;
};

// ---- Firmware identity and version display ----------------------------------------

// "AT45DB041" / "AT45DB081" / "?", then "E" or "D" (flags bit 1), then " 2B" (bit 0).
std::string FlashChipText(uint32_t code, uint32_t flags);

// "get_fw_id": Panel_FW text (build time "DD-MM-YYYY HH:MM:SS" or "???") and
// the hint of Panel_verFW (boot loader version and flash chip).
std::string FirmwareBuildText(const TQDDataArray& answer);
std::string FirmwareHintText(const TQDDataArray& answer);

// "get_version": Panel_QDa485, Panel_verFW and Panel_QDSerial.
std::string AddressPanelText(uint64_t address, bool decimalAddress);
std::string VersionPanelText(uint64_t code);
std::string SerialPanelText(const TQDDataArray& answer);  // empty below five items

// "QD243_get_version": the serial number, address and version panels
// (version and serial come with their two bytes swapped).
struct TQD243VersionTexts {
    std::string serial;   // 4 hexadecimal digits
    std::string address;  // 2 hexadecimal digits
    std::string version;  // 4 hexadecimal digits
};
TQD243VersionTexts QD243VersionTexts(const TQDDataArray& answer);
// "QD243_get_mode" item 1: "2дв", "1дв", "тбр" or "? %d".
std::string QD243ModeText(int64_t mode);

}  // namespace qd
