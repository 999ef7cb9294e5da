// One virtual QD controller: its model, its state and its answers. Bytes in,
// bytes out: HandleFrame takes one unstuffed request frame and returns the
// unstuffed answer frame, or nothing when the controller stays silent (the
// request was for another controller, garbled, or a broadcast that is not
// answered). Transports and faults live in TSimBus and the Qt transports.
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "protocol/qd_com.h"
#include "sim/sim_events.h"
#include "sim/sim_model.h"

namespace qd::sim {

// Guard values the QD2.43 checks before it erases its keys or changes its
// address. The program sends the same values from its settings.
struct TQd243Guards {
    uint32_t erase0 = 0x45524153;  // "SARE"
    uint32_t erase1 = 0x5359454B;  // "KEYS"
    uint8_t eraseByte = 0xA5;
    std::array<uint32_t, 4> address = {0x31323334, 0x35363738, 0x39414243, 0x44454647};
};

// The Ethernet module the controller reports in bits 3, 4 and 6 of its Ethernet flags.
enum class TEthModule { Wiz850, Wiz820, Broken, None };

// What is wired to a reader channel: the reader a card is presented to.
enum class TReaderWiring : uint8_t { None = 0, Dallas = 1, Wiegand = 2 };

// Answer the nth request (1-based) of a command with a negative answer.
struct TNackRule {
    std::string command;  // a request name of the command table
    uint32_t nth = 1;
    uint8_t code = 3;
};

// The answer to the nth request (1-based) of a command is lost on the way
// back: the controller did the work, the program hears nothing and repeats.
struct TLostAnswerRule {
    std::string command;  // a request name of the command table
    uint32_t nth = 1;
};

struct TControllerConfig {
    TModelKind model = TModelKind::Vi8;
    int address = 1;             // 1..0xFAFF; 1..63 for the QD2.43
    int index = 0;               // place on the bus; varies the serial number and ID
    uint16_t serial = 0;         // 0: the model's base + index
    std::array<uint32_t, 3> id{};  // all zero: made from the seed and the index
    bool oldFirmware = false;    // the older answer forms
    uint32_t keys = 0;           // keys in memory at start
    uint32_t events = 200;       // events in the ring at start (all new)
    uint32_t eventCapacity = 0;  // 0: follows the key sectors
    uint32_t ringStart = 0;      // ring position of the first prefilled record
    uint32_t eventEverySec = 0;  // >0: a key is presented at reader 1 this often
    uint32_t seed = 1;
    std::optional<TCipherTable> cipher;  // set: encrypted requests are accepted
    uint32_t eraseMs = 800;      // how long erasing the key memory takes
    uint32_t startDevTime = 0;   // 0: the PC's clock
    int openLoops = -1;          // mask of loops open at start (bit 0 = loop 1); -1: the last loop
    bool adcNoise = true;        // false: the analogue readings stay fixed
    uint8_t qd243Doors = 0;      // QD2.43 door configuration: 0 two doors, 1 one door, 2 sluice
    TQd243Guards guards;
    TEthModule ethModule = TEthModule::Wiz850;  // models with Ethernet only
    // Readers 1..4; unset: the kind of reader the channel's factory type expects.
    std::array<std::optional<TReaderWiring>, 4> readerWiring{};
    uint32_t keyCapacity = 0;    // 0: what the key sectors give
    uint16_t versionCode = 0;    // 0: the model's
    std::vector<TNackRule> nacks;
    std::vector<TLostAnswerRule> lostAnswers;
    // true: a repeated frame (same bytes, same sequence byte) is answered
    // from memory without doing the work again. false: every frame is
    // executed, so a repeated read_key_next or del_event_get_raw moves on.
    bool resendCache = true;
    // The four-door mode (mode 6) of the models whose door count the mode
    // sets: accepted by set_mode, and the mode at start.
    bool fourDoorMode = false;
    // Doors reported by get_status_doors at most (2: only the one- and
    // two-door answers, as some firmware gives in a four-door mode).
    int statusDoors = 4;
    // A controller that stops answering: after this many requests addressed
    // to it (0: from the first one), as one whose line was unplugged.
    std::optional<uint32_t> silentAfter;
};

struct TSimAnswer {
    std::string frame;     // unstuffed, FCS included
    uint32_t delayMs = 0;  // the controller is busy this long before it answers
};

class TSimController {
public:
    explicit TSimController(const TControllerConfig& config);

    std::optional<TSimAnswer> HandleFrame(std::string_view frame, uint64_t nowMs);

    // What a test or the ready line wants to know.
    const TModelSpec& Spec() const { return spec_; }
    int Address() const { return address_; }
    int AddressWidth() const { return qd243_ ? 1 : 2; }
    uint16_t Serial() const { return serial_; }
    const std::array<uint32_t, 3>& Id() const { return id_; }
    uint16_t VersionCode() const { return config_.versionCode ? config_.versionCode : spec_.versionCode; }
    bool FoundMark() const { return found_; }
    std::size_t KeyCount() const { return keys_.size(); }
    uint32_t KeyCapacity() const;
    const TEventRing& Events() const { return ring_; }
    uint8_t Mode() const { return settings_.mode; }
    uint32_t DevTime(uint64_t nowMs) const;
    uint32_t BuildTime() const { return buildTime_; }
    std::string KeyRecord(uint64_t code) const;  // as stored; empty when absent
    std::vector<uint64_t> KeyCodes() const;      // the codes in memory, in order
    // Anti-passback state of a key (-1: no such key); setting it on an absent key does nothing.
    int KeyApb(uint64_t code) const;
    void SetKeyApb(uint64_t code, uint8_t state);
    // More negative answers on demand (the same as the config's).
    void AddNack(const TNackRule& rule);

    // A loop's circuit opens or closes (a door contact, a detector): an armed
    // loop goes into alarm.
    void SetLoopOpen(uint64_t nowMs, int loop, bool open);
    // The settings record of loop n (1..8) as "get_shleif" answers it: flags
    // (low, high), type and zone, restore, exit and entry; current or factory.
    std::array<uint8_t, 6> LoopRecord(int n, bool factory) const {
        return (factory ? factory_ : settings_).loops.at(static_cast<std::size_t>(n - 1));
    }
    // A key presented at a reader (1-based). The channel reads it with the
    // decoder of its type, against what is wired to it; only an accepted
    // reading goes on to the access decision.
    void PresentKeyAt(uint64_t nowMs, int reader, uint64_t code) { Advance(nowMs); PresentKey(reader, code, false); }

    // Live inputs set from outside (tests, the demo). Readers and doors are 1-based.
    // The reader's "Key" button byte, press count and card-receiver flags.
    void SetReaderInputs(int reader, uint8_t button, uint8_t presses, uint8_t cardReceiver);
    // A door's contact (open) and exit button, reflected in its sensors byte.
    void SetDoorSensors(int door, bool contactOpen, bool exitButton);
    // The ADC counts of a loop input from now on (0: the model's own reading).
    void SetLoopAdc(int loop, uint16_t counts);
    // A loop reports this status group (guard, condition, seconds) until a
    // command arms, disarms or resets it.
    void ForceLoopStatus(int loop, uint8_t guard, uint8_t condition, uint8_t seconds);
    // Firmware: the image received since the last fw_prepare, and a fault:
    // NACK `nack` to fw_prepare (offset < 0) or to the block at `offset`;
    // nack 0 clears it.
    const std::string& FirmwareImage() const { return fwImage_; }
    void SetFirmwareFault(uint8_t nack, int offset);
    // Readers (1-based numbers). Channel types as set (0 not used, 1 Dallas,
    // 2 Wiegand), the loops of the two card receivers (0 not used), and what
    // is wired to each channel.
    std::array<uint8_t, 4> ReaderTypes(bool factory = false) const {
        return factory ? factory_.readerTypes : settings_.readerTypes;
    }
    std::array<uint8_t, 2> CardReceiverLoops(bool factory = false) const {
        return factory ? factory_.crLoops : settings_.crLoops;
    }
    TReaderWiring ReaderWiring(int reader) const;
    void SetReaderWiring(int reader, TReaderWiring wiring);
    // A reading with chosen values, as the get_last_key answer shows them:
    // what the wires carried, whatever card or reader could produce it. It
    // reaches no access decision.
    struct TRawRead {
        uint64_t keyNumber = 0;
        uint8_t d0 = 0, d1 = 0, bits = 0, flags = 0;
        uint64_t raw = 0;
    };
    void RawReadAt(uint64_t nowMs, int reader, const TRawRead& read);

    // Adds an event as if something had happened (tests, the demo).
    void AddEvent(uint64_t nowMs, uint8_t code, uint8_t n = 0, uint8_t c = 0, uint64_t args = 0);

    // The requests this controller handled (addressed to it or broadcast and
    // taken), oldest first: command code and payload as received (decrypted).
    // A repeated frame answered from the retry cache is not handled again;
    // without the cache (resendCache false) it is handled like any other.
    // Tests read the chains of queries from here. The journal keeps the last
    // kJournalLimit requests.
    struct THandled {
        uint8_t code = 0;
        std::string payload;
    };
    static constexpr std::size_t kJournalLimit = 10000;
    const std::deque<THandled>& Journal() const { return journal_; }
    void ClearJournal() { journal_.clear(); }

    // Stored output records (10 bytes) and user blink patterns (5 words),
    // current or factory, read and set directly: the alarm-only model
    // refuses reading its outputs, so its writes show nowhere else. An
    // output outside 0..33 or a pattern outside 0..3 reads as zeros and is
    // not stored.
    using TOutputRecord = std::array<uint8_t, 10>;
    using TBlinkPattern = std::array<uint16_t, 5>;
    TOutputRecord OutputRecord(int output, bool factory = false) const;
    void SetOutputRecord(int output, const TOutputRecord& record, bool factory = false);
    TBlinkPattern BlinkPattern(int index, bool factory = false) const;
    void SetBlinkPattern(int index, const TBlinkPattern& words, bool factory = false);
    // The door record d (1..2), the card function priorities, the Ethernet
    // record (26 bytes, as get_ETH_settings answers it) and the key sectors,
    // current or factory: what a test compares after a restore.
    std::array<uint8_t, 6> DoorRecord(int d, bool factory = false) const {
        return (factory ? factory_ : settings_).doors.at(static_cast<std::size_t>(d - 1));
    }
    std::array<uint8_t, 8> PrioRecord(bool factory = false) const { return (factory ? factory_ : settings_).prio; }
    std::string EthRecord(bool factory = false) const;
    uint8_t KeySectors() const { return settings_.keySectors; }

    // Refuses every request of a command with NACK `code` (0 lifts the
    // refusal). Commands sharing a code (set_port_alg5 and set_port_alg7)
    // are refused together. False for a name the request table lacks.
    bool SetNack(std::string_view name, uint8_t code);

    struct TRequest {
        enum class Target { Own, Broadcast, Probe };
        Target target = Target::Own;
        int probe = 0;  // n of a probe to 0xFB00 + n
        uint8_t code = 0;
        std::string payload;
        uint64_t nowMs = 0;
    };
    struct TReply {
        enum class Kind { Silent, Answer, Nack };
        Kind kind = Kind::Silent;
        std::string payload;
        uint8_t nack = 0;
        uint32_t delayMs = 0;
    };
    using THandler = TReply (TSimController::*)(const TRequest&);

private:
    struct TKey {
        uint64_t code;
        std::string record;  // the record as written, code included
        uint8_t apb = 0;
    };
    struct TEth {
        uint16_t macHigh = 0;
        uint32_t macLow = 0;
        uint32_t ip = 0, mask = 0, gateway = 0, group = 0;
        uint16_t port = 0, flags = 0;
    };
    struct TSettings {
        std::array<std::array<uint8_t, 6>, 8> loops{};  // flags (w), type+zone, restore, exit, entry
        std::array<uint8_t, 4> readerTypes{};
        std::array<uint8_t, 2> crLoops{};
        std::array<std::array<uint8_t, 10>, 34> outputs{};
        std::array<std::array<uint16_t, 5>, 4> blinks{};
        std::array<std::array<uint8_t, 6>, 2> doors{};  // flags, loops, times 1..4
        std::array<uint8_t, 8> prio{};
        uint8_t mode = 0;
        TEth eth;
        uint8_t keySectors = 3;
        uint8_t rs485 = 0;
    };
    struct TLoop {
        uint8_t guard = 0;    // 0 disarmed, 1 armed, 3 alarm, 192 not used
        bool open = false;    // physical state: open circuit
        uint8_t delay = 0;
        std::optional<std::array<uint8_t, 3>> forced;  // status group reported instead
        uint16_t adc = 0;     // fixed ADC counts; 0: from the state
    };
    struct TDoor {
        uint8_t mode = 0;     // 0 normal, 1 blocked, 2 free passage
        uint64_t openUntilMs = 0;
        uint8_t channel = 0;  // access channel of the running opening
        uint8_t endEvent = 0; // logged when the opening time is over
        uint64_t endKey = 0;
        bool contactOpen = false;
        bool exitButton = false;
    };
    struct TReader {
        uint64_t lastKey = 0;  // code of the last accepted key
        uint32_t time = 0;     // of the last reading; 0: none since start
        uint8_t button = 0, presses = 0, cardReceiver = 0;
        TRawRead read;         // the last reading
        TReaderWiring wiring = TReaderWiring::None;
    };

    static TReply Ack(std::string payload = {});
    static TReply Nack(uint8_t code);
    static TReply Silent();

    void BuildHandlers();
    void Reg(std::string_view name, THandler h);
    std::optional<TSimAnswer> Answer(uint8_t sequence, uint8_t code, const TReply& reply, bool encrypted);
    void Advance(uint64_t nowMs);
    void Event(uint8_t code, uint8_t n = 0, uint8_t c = 0, uint64_t args = 0);
    uint32_t Now() const { return DevTime(nowMs_); }

    // Start state.
    void FactorySettings();
    void ApplyFactory(uint16_t mask);
    void PrefillKeys(uint32_t count);
    void PrefillEvents(uint32_t count);
    void ResizeMemory();
    int DoorCount() const;
    bool FourDoorModeAllowed() const;
    bool AnyLoopArmed() const;
    uint8_t StatusByte() const;
    uint64_t RandomKey();
    uint32_t Rand() { return static_cast<uint32_t>(rng_()); }

    // Identification, search, address (sim_cmd_ident.cpp).
    TReply OnVersion(const TRequest& r);
    TReply OnSetA485(const TRequest& r);
    TReply OnPrepareSearch(const TRequest& r);
    TReply OnEndSearch(const TRequest& r);
    TReply OnSet485Settings(const TRequest& r);
    std::string VersionAnswer() const;
    std::string Version2Answer() const;
    TReply ChangeAddress(int newAddress);

    // Keys (sim_cmd_keys.cpp).
    TReply OnWriteKey(const TRequest& r);
    TReply OnEraseKeys(const TRequest& r);
    TReply OnReadKeyFirst(const TRequest& r);
    TReply OnReadKeyNext(const TRequest& r);
    TReply OnFindKey(const TRequest& r);
    TReply OnDeleteKey(const TRequest& r);
    TReply OnKeysCount(const TRequest& r);
    TReply OnWriteKeyApb(const TRequest& r);
    TReply OnReadKeyApb(const TRequest& r);
    TReply OnResetAllApb(const TRequest& r);
    TReply OnImitKey(const TRequest& r);
    TReply KeyAt(std::size_t index);
    std::optional<uint8_t> NackFor(uint8_t code) const;
    bool AnswerLost(uint8_t code) const;
    TKey* FindKey(uint64_t code);
    static bool KeyUsesApb(const std::string& record);
    bool StoreKey(uint64_t code, const std::string& record);
    void PresentKey(int reader, uint64_t code, bool byNetwork);

    // Readers (sim_readers.cpp).
    void InitReaderWiring();
    bool ReadCard(int reader, uint64_t code);  // true: accepted
    void StoreRead(int reader, const TRawRead& read);

    // Events (sim_cmd_events.cpp).
    TReply OnEventsInfo(const TRequest& r);
    TReply OnGetEventRaw(const TRequest& r);
    TReply OnDelEventGetRaw(const TRequest& r);
    TReply OnDelEvent(const TRequest& r);
    TReply OnGetEventRawIdx(const TRequest& r);
    TReply OnResetEventsRpos(const TRequest& r);
    static std::string RecordPayload(const TEventRecord& rec);

    // Live state (sim_cmd_live.cpp).
    TReply OnGetTime(const TRequest& r);
    TReply OnSetTime(const TRequest& r);
    TReply OnArmOn(const TRequest& r);
    TReply OnArmOff(const TRequest& r);
    TReply OnRstAlarm(const TRequest& r);
    TReply OnMaskLoop(const TRequest& r);
    TReply OnStatusArm(const TRequest& r);
    TReply OnStatusShort(const TRequest& r);
    TReply OnStatusDoors(const TRequest& r);
    TReply OnStatusZones(const TRequest& r);
    TReply OnZoneArm(const TRequest& r);
    TReply OnZoneDisarm(const TRequest& r);
    TReply OnZoneRstAlarm(const TRequest& r);
    TReply OnOpen(const TRequest& r);
    TReply OnSetDoorMode(const TRequest& r);
    TReply OnLastKey(const TRequest& r);
    TReply OnReaderState(const TRequest& r);
    TReply OnAdc(const TRequest& r);
    TReply OnGetOuts(const TRequest& r);
    TReply OnReadInputs(const TRequest& r);
    TReply OnWritePort(const TRequest& r);
    bool LoopUsed(int loop) const;
    int LoopZone(int loop) const;
    void ArmLoops(uint8_t mask, bool arm, uint8_t eventCode, uint8_t zone);
    uint8_t LoopsMask(int zone) const;  // zone 0: every used loop

    // Settings (sim_cmd_settings.cpp).
    TReply OnSetLoop(const TRequest& r);
    TReply OnGetLoop(const TRequest& r);
    TReply OnSetReaders(const TRequest& r);
    TReply OnGetReaders(const TRequest& r);
    TReply OnSetCr(const TRequest& r);
    TReply OnGetCr(const TRequest& r);
    TReply OnGetPortAlg(const TRequest& r);
    TReply OnSetPortAlg(const TRequest& r);
    TReply OnSetUserBlink(const TRequest& r);
    TReply OnGetUserBlink(const TRequest& r);
    TReply OnSetDoor(const TRequest& r);
    TReply OnGetDoor(const TRequest& r);
    TReply OnSetPrio(const TRequest& r);
    TReply OnGetPrio(const TRequest& r);
    TReply OnSetMode(const TRequest& r);
    TReply OnGetMode(const TRequest& r);
    TReply OnSetEth(const TRequest& r);
    TReply OnGetEth(const TRequest& r);
    TReply OnSetKeysSectors(const TRequest& r);
    TReply OnGetKeysSectors(const TRequest& r);
    TReply OnResetSettings(const TRequest& r);
    TReply OnWriteSession(const TRequest& r);
    TReply OnReadSession(const TRequest& r);
    TReply OnWriteSessch(const TRequest& r);
    TReply OnReadSessch(const TRequest& r);
    TReply OnWriteHolidays(const TRequest& r);
    TReply OnReadHolidays(const TRequest& r);
    TReply OnGetSchcmd(const TRequest& r);
    TReply OnWriteSchcmd(const TRequest& r);
    std::string SectorsAnswer(uint8_t keySectors) const;

    // Firmware (sim_cmd_fw.cpp).
    TReply OnFwPrepare(const TRequest& r);
    TReply OnFwWrite(const TRequest& r);
    TReply OnFwUpdate(const TRequest& r);
    TReply OnFwId(const TRequest& r);

    // QD2.43 (sim_qd243.cpp).
    TReply On243Version(const TRequest& r);
    TReply On243SetA485(const TRequest& r);
    TReply On243Query(const TRequest& r);
    TReply On243RstCounter(const TRequest& r);
    TReply On243IncCounter(const TRequest& r);
    TReply On243ReadKey(const TRequest& r);
    TReply On243WriteKey(const TRequest& r);
    TReply On243EraseKeys(const TRequest& r);

    TControllerConfig config_;
    const TModelSpec& spec_;
    bool qd243_;
    int address_;
    uint16_t serial_;
    std::array<uint32_t, 3> id_;
    std::mt19937 rng_;
    std::array<THandler, 256> handlers_{};
    std::array<uint8_t, 256> nack_{};  // refused codes: the NACK code, 0 for none
    std::array<bool, 256> broadcastOk_{};  // codes a controller heeds when not addressed alone

    uint64_t nowMs_ = 0;
    bool clockStarted_ = false;
    uint32_t devTimeBase_ = 0;
    uint64_t msBase_ = 0;
    uint64_t nextHealthMs_ = 0;
    uint64_t nextOwnEventMs_ = 0;  // the next key presented on its own (eventEverySec)
    uint32_t buildTime_ = 0;
    bool found_ = false;

    TSettings settings_;
    TSettings factory_;
    std::array<TLoop, 8> loops_{};
    std::array<TDoor, 4> doors_{};
    std::array<TReader, 4> readers_{};
    std::array<uint8_t, 32> outs_{};

    std::array<uint32_t, 256> handledCount_{};  // requests handled per command code
    std::vector<TKey> keys_;
    std::unordered_map<uint64_t, std::size_t> keyIndex_;
    std::size_t keyCursor_ = 0;
    uint32_t keyCapacityOverride_ = 0;
    TEventRing ring_;

    std::vector<std::array<uint8_t, 16>> sessions_, sessch_;
    std::vector<uint16_t> holidays_;
    std::vector<std::array<uint8_t, 8>> schcmd_;

    std::deque<THandled> journal_;
    std::string lastFrame_;  // a retry repeats the frame byte for byte, sequence included
    uint32_t ownRequests_ = 0;  // requests addressed to this controller (silentAfter)
    std::optional<TSimAnswer> lastAnswer_;

    bool fwOpen_ = false;
    std::string fwImage_;
    uint16_t fwLastOffset_ = 0;
    std::string fwLastBlock_;
    uint8_t fwFaultNack_ = 0;
    int fwFaultOffset_ = -1;
};

}  // namespace qd::sim
