/*
 * Simulates one QD controller that answers protocol frames. The constructor builds its identity,
 * clock base and factory settings from a TControllerConfig, fills a 256-entry table of
 * member-function handlers keyed by command code, then presets loops, keys and events. HandleFrame
 * checks length and FCS and sorts the address into own, broadcast or probe. It may decrypt the
 * request, then routes the code through the refusal rules or the handler and builds the reply with
 * Answer. Advance runs on every request and injection: it moves the simulated clock and logs timed
 * events, such as door openings ending, hourly health reports and periodic key presentations.
 */
#include "sim/sim_controller.h"

#include <stdexcept>

#include "protocol/qd_cmd.h"
#include "protocol/qd_data.h"
#include "sim/sim_bytes.h"

namespace qd::sim {

namespace {

// Only non-QD2.43 controllers heed this address, and then only for the codes marked in
// broadcastOk_.
constexpr int kBroadcast = 0xFCFC;
// A probe address has high byte 0xFB and the low byte as the probe number, e.g. 0xFB05 gives probe
// 5.
constexpr int kProbeBase = 0xFB00;
constexpr uint64_t kHealthPeriodMs = 3600 * 1000;

// Turns a request name into the low byte of its table code. A name missing from the table throws
// logic_error, so a misspelt name in Reg or in a nack or lost-answer rule fails loudly: for rules,
// inside HandleFrame.
uint8_t CodeOf(std::string_view name) {
    auto row = FindRequest(name);
    if (!row) throw std::logic_error("simulator: no request row for " + std::string(name));
    return static_cast<uint8_t>(row->code & 0xFF);
}

}  // namespace

// The members are initialised in declaration order, so spec_ is bound before serial_ reads
// spec_.serialBase. Example: index 2 with serial 0 gives serialBase + 35.
TSimController::TSimController(const TControllerConfig& config)
    : config_(config),
      spec_(ModelSpec(config.model)),
      qd243_(config.model == TModelKind::Qd243),
      address_(config.address),
      serial_(config.serial ? config.serial
                            : static_cast<uint16_t>(spec_.serialBase + 17 * config.index + 1)),
      id_(config.id),
      rng_(config.seed * 2654435761u + static_cast<uint32_t>(config.index) * 40503u + 7u) {
    // An all-zero ID is replaced: the first word takes the version code under fixed high bits, the
    // others come from rng_, so the same seed and index give the same ID.
    if (id_[0] == 0 && id_[1] == 0 && id_[2] == 0) {
        id_[0] = 0x51440000u | VersionCode();
        id_[1] = static_cast<uint32_t>(Rand());
        id_[2] = static_cast<uint32_t>(Rand()) ^ static_cast<uint32_t>(config.index);
    }
    // devTimeBase_ is the device time, in seconds, at the first Advance; the build time lies 120
    // days and 5 hours before it.
    devTimeBase_ = config.startDevTime ? config.startDevTime : DateTimeToDevTime(NowDateTime());
    buildTime_ = devTimeBase_ - 86400u * 120u - 3600u * 5u;
    BuildHandlers();
    FactorySettings();
    settings_ = factory_;
    // Mode 6 is set only on models where FourDoorModeAllowed holds; otherwise the factory mode
    // stays.
    if (config_.fourDoorMode && FourDoorModeAllowed()) settings_.mode = 6;
    InitReaderWiring();
    // Loops the model does not use get guard 192, which AnyLoopArmed and StatusByte never count as
    // armed or in alarm.
    for (int i = 0; i < 8; ++i) loops_[static_cast<std::size_t>(i)].guard = LoopUsed(i + 1) ? 0 : 192;
    // By default only the last loop is open: 8 loops give 1 << 7 = 0x80, so only loop 8 is open; a
    // model with no loops gives 0.
    const int open = config.openLoops >= 0 ? config.openLoops : (spec_.loops > 0 ? 1 << (spec_.loops - 1) : 0);
    for (int i = 0; i < 8 && i < spec_.loops; ++i) loops_[static_cast<std::size_t>(i)].open = (open >> i) & 1;
    ResizeMemory();
    PrefillKeys(config.keys);
    PrefillEvents(config.events);
    // Fixed table sizes: 64 session and schedule records, 64 holiday words and 32 schedule
    // commands.
    sessions_.assign(64, {});
    sessch_.assign(64, {});
    holidays_.assign(64, 0);
    schcmd_.assign(32, {});
}

// Handlers are indexed by the code's low byte, so a later name sharing that byte overwrites the
// earlier handler.
void TSimController::Reg(std::string_view name, THandler h) { handlers_[CodeOf(name)] = h; }

void TSimController::BuildHandlers() {
    // A QD2.43 gets only its own eight commands and no broadcast marks; HandleFrame also never
    // treats its frames as broadcast or probe.
    if (qd243_) {
        Reg("QD243_get_version", &TSimController::On243Version);
        Reg("QD243_set_a485", &TSimController::On243SetA485);
        Reg("QD243_get_time", &TSimController::On243Query);
        Reg("QD243_rst_key_counter", &TSimController::On243RstCounter);
        Reg("QD243_inc_key_counter", &TSimController::On243IncCounter);
        Reg("QD243_read_key", &TSimController::On243ReadKey);
        Reg("QD243_write_key", &TSimController::On243WriteKey);
        Reg("QD243_erase_keys", &TSimController::On243EraseKeys);
        return;
    }
    Reg("get_version", &TSimController::OnVersion);
    Reg("set_a485", &TSimController::OnSetA485);
    Reg("prepare_search", &TSimController::OnPrepareSearch);
    // Only these four codes are acted on in broadcast and probe frames. The marks do not depend on
    // registration order, which is why set_time is marked before its handler is registered.
    for (auto name : {"get_version", "set_a485", "prepare_search", "set_time"}) broadcastOk_[CodeOf(name)] = true;
    Reg("end_search", &TSimController::OnEndSearch);
    Reg("set_485_settings", &TSimController::OnSet485Settings);

    Reg("write_key", &TSimController::OnWriteKey);
    Reg("erase_keys", &TSimController::OnEraseKeys);
    Reg("read_key_first", &TSimController::OnReadKeyFirst);
    Reg("read_key_next", &TSimController::OnReadKeyNext);
    Reg("find_key", &TSimController::OnFindKey);
    Reg("delete_key", &TSimController::OnDeleteKey);
    Reg("get_keys_count", &TSimController::OnKeysCount);
    Reg("write_key_apb", &TSimController::OnWriteKeyApb);
    Reg("read_key_apb", &TSimController::OnReadKeyApb);
    Reg("reset_all_apb", &TSimController::OnResetAllApb);
    Reg("imit_key", &TSimController::OnImitKey);

    Reg("get_events_info", &TSimController::OnEventsInfo);
    Reg("get_event_raw", &TSimController::OnGetEventRaw);
    Reg("del_event_get_raw", &TSimController::OnDelEventGetRaw);
    Reg("del_event", &TSimController::OnDelEvent);
    Reg("get_event_raw_idx", &TSimController::OnGetEventRawIdx);
    Reg("reset_events_rpos", &TSimController::OnResetEventsRpos);

    Reg("get_time", &TSimController::OnGetTime);
    Reg("set_time", &TSimController::OnSetTime);
    Reg("set_arm_on", &TSimController::OnArmOn);
    Reg("set_arm_off", &TSimController::OnArmOff);
    Reg("rst_alarm", &TSimController::OnRstAlarm);
    Reg("mask_shleif", &TSimController::OnMaskLoop);
    Reg("get_status_arm", &TSimController::OnStatusArm);
    Reg("get_status_short", &TSimController::OnStatusShort);
    Reg("get_status_doors", &TSimController::OnStatusDoors);
    Reg("get_st_zones", &TSimController::OnStatusZones);
    Reg("zone_arm", &TSimController::OnZoneArm);
    Reg("zone_disarm", &TSimController::OnZoneDisarm);
    Reg("zone_rst_alarm", &TSimController::OnZoneRstAlarm);
    Reg("open_access", &TSimController::OnOpen);
    Reg("set_door_mode", &TSimController::OnSetDoorMode);
    Reg("get_last_key", &TSimController::OnLastKey);
    Reg("get_reader_st", &TSimController::OnReaderState);
    Reg("get_adc", &TSimController::OnAdc);
    Reg("get_outs", &TSimController::OnGetOuts);
    Reg("read_inputs", &TSimController::OnReadInputs);
    Reg("write_port", &TSimController::OnWritePort);

    Reg("set_shleif", &TSimController::OnSetLoop);
    Reg("get_shleif", &TSimController::OnGetLoop);
    Reg("set_readers", &TSimController::OnSetReaders);
    Reg("get_readers", &TSimController::OnGetReaders);
    Reg("set_cr_settings", &TSimController::OnSetCr);
    Reg("get_cr_settings", &TSimController::OnGetCr);
    Reg("get_port_alg", &TSimController::OnGetPortAlg);
    Reg("set_port_alg7", &TSimController::OnSetPortAlg);
    Reg("set_user_blink", &TSimController::OnSetUserBlink);
    Reg("get_user_blink", &TSimController::OnGetUserBlink);
    Reg("set_door", &TSimController::OnSetDoor);
    Reg("get_door", &TSimController::OnGetDoor);
    Reg("set_funcs_prio", &TSimController::OnSetPrio);
    Reg("get_funcs_prio", &TSimController::OnGetPrio);
    Reg("set_mode", &TSimController::OnSetMode);
    Reg("get_mode", &TSimController::OnGetMode);
    Reg("set_ETH_settings", &TSimController::OnSetEth);
    Reg("get_ETH_settings", &TSimController::OnGetEth);
    Reg("set_keys_sectors", &TSimController::OnSetKeysSectors);
    Reg("get_keys_sectors", &TSimController::OnGetKeysSectors);
    Reg("reset_settings", &TSimController::OnResetSettings);
    Reg("write_session", &TSimController::OnWriteSession);
    Reg("read_session", &TSimController::OnReadSession);
    Reg("write_sessch", &TSimController::OnWriteSessch);
    Reg("read_sessch", &TSimController::OnReadSessch);
    Reg("write_8holidays", &TSimController::OnWriteHolidays);
    Reg("read_8holidays", &TSimController::OnReadHolidays);
    Reg("get_schcmd", &TSimController::OnGetSchcmd);
    Reg("write_schcod1", &TSimController::OnWriteSchcmd);

    Reg("fw_prepare", &TSimController::OnFwPrepare);
    Reg("fw_write", &TSimController::OnFwWrite);
    Reg("fw_update", &TSimController::OnFwUpdate);
    Reg("get_fw_id", &TSimController::OnFwId);
}

TSimController::TReply TSimController::Ack(std::string payload) {
    TReply r;
    r.kind = TReply::Kind::Answer;
    r.payload = std::move(payload);
    return r;
}

TSimController::TReply TSimController::Nack(uint8_t code) {
    TReply r;
    r.kind = TReply::Kind::Nack;
    r.nack = code;
    return r;
}

// A default TReply is Silent, and Answer turns it into no frame at all.
TSimController::TReply TSimController::Silent() { return TReply{}; }

// Before the first Advance, or for a time earlier than msBase_, this returns the base. Otherwise
// whole seconds elapsed are added and the remainder is truncated: msBase_ 1000 and nowMs 3999 give
// base + 2.
uint32_t TSimController::DevTime(uint64_t nowMs) const {
    if (!clockStarted_ || nowMs < msBase_) return devTimeBase_;
    return devTimeBase_ + static_cast<uint32_t>((nowMs - msBase_) / 1000);
}

// Frame layout: address (1 or 2 bytes), sequence, code, payload, then a 2-byte FCS. The FCS check
// runs over the whole frame, FCS included.
std::optional<TSimAnswer> TSimController::HandleFrame(std::string_view frame, uint64_t nowMs) {
    const std::size_t w = static_cast<std::size_t>(AddressWidth());
    if (frame.size() < w + 4) return std::nullopt;            // too short to be a request
    if (Fcs16(frame) != kFcsGood) return std::nullopt;         // garbled: a controller keeps quiet
    // A two-byte address is big-endian.
    const int address = w == 2 ? (ByteAt(frame, 0) << 8) | ByteAt(frame, 1) : ByteAt(frame, 0);

    TRequest req;
    if (address == address_) {
        req.target = TRequest::Target::Own;
    } else if (!qd243_ && address == kBroadcast) {
        req.target = TRequest::Target::Broadcast;
    } else if (!qd243_ && (address & 0xFF00) == kProbeBase) {
        req.target = TRequest::Target::Probe;
        req.probe = address & 0xFF;
    } else {
        return std::nullopt;
    }
    // Requests are counted with a post-increment: silentAfter 0 silences the first request, and
    // silentAfter 3 answers three. The counter keeps rising while the controller is silent.
    if (config_.silentAfter && req.target == TRequest::Target::Own && ownRequests_++ >= *config_.silentAfter)
        return std::nullopt;
    // The program repeats a request whose answer it missed: answer again
    // without doing the work twice (a key walk would skip a key otherwise).
    // Without the cache the repeat is executed again, as a controller that
    // keeps no memory of its last answer would.
    if (config_.resendCache && req.target == TRequest::Target::Own && frame == lastFrame_) {
        // A replay skips Advance, the journal and handledCount_, and answers with no delay. If the
        // cached reply was silent, the repeat stays silent.
        std::optional<TSimAnswer> again = lastAnswer_;
        if (again) again->delayMs = 0;
        return again;
    }
    // The sequence byte is echoed in the answer, NACKs included.
    const uint8_t sequence = ByteAt(frame, w);
    req.code = ByteAt(frame, w + 1);
    req.payload = std::string(frame.substr(w + 2, frame.size() - w - 4));
    req.nowMs = nowMs;
    // Advancing first puts events that fell due up to now in the ring before a handler reads it.
    Advance(nowMs);

    const bool own = req.target == TRequest::Target::Own;
    bool encrypted = false;
    // Outer payload: a 2-byte LE zero, the ciphertext, then a 2-byte LE check, so at least 6
    // bytes. The plain text holds its own length minus 2, the inner code, then the payload.
    // Example: a 10-byte payload gives 6 plain bytes, whose first byte must be 4. Errors are
    // NACKed only when the frame is addressed to this controller.
    if (!qd243_ && req.code == kEncryptedMarker) {
        if (!config_.cipher || !spec_.encryption) return own ? Answer(sequence, req.code, Nack(2), false) : std::nullopt;
        const std::string& p = req.payload;
        if (p.size() < 6 || GetLE(p, 0, 2) != 0) return own ? Answer(sequence, req.code, Nack(3), false) : std::nullopt;
        const std::string plain = StreamCipher(*config_.cipher, std::string_view(p).substr(2, p.size() - 4));
        const uint16_t check = static_cast<uint16_t>(GetLE(p, p.size() - 2, 2));
        if (static_cast<uint16_t>(~Fcs16(plain)) != check || ByteAt(plain, 0) != plain.size() - 2)
            return own ? Answer(sequence, req.code, Nack(3), false) : std::nullopt;
        req.code = ByteAt(plain, 1);
        req.payload = plain.substr(2);
        encrypted = true;
    }

    // The handler is looked up after decryption, so the inner code decides. The broadcast test
    // comes first, so an unknown code in a broadcast or probe frame stays silent.
    THandler h = handlers_[req.code];
    if (!own && !broadcastOk_[req.code]) return std::nullopt;
    if (!h) return own ? Answer(sequence, req.code, Nack(2), false) : std::nullopt;
    // The journal drops its oldest entry at kJournalLimit. It records refused requests too, since
    // it is written before the NACK checks.
    if (journal_.size() >= kJournalLimit) journal_.pop_front();
    journal_.push_back(THandled{req.code, req.payload});
    // The count rises before NackFor and AnswerLost read it, which makes their nth 1-based: the
    // first request has count 1.
    ++handledCount_[req.code];
    TReply reply;
    // A SetNack refusal wins over the config rules. A refused request never runs its handler, so
    // no state changes.
    if (nack_[req.code]) {
        reply.kind = TReply::Kind::Nack;
        reply.nack = nack_[req.code];
    } else if (const auto nack = NackFor(req.code)) {
        reply.kind = TReply::Kind::Nack;
        reply.nack = *nack;
    } else {
        reply = (this->*h)(req);
    }
    // Broadcast and probe frames drop NACKs and bypass the retry cache and lost-answer rules.
    if (!own) return reply.kind == TReply::Kind::Nack ? std::nullopt : Answer(sequence, req.code, reply, encrypted);
    std::optional<TSimAnswer> answer = Answer(sequence, req.code, reply, encrypted);
    // The answer is cached before the lost-answer test, so the repeat after a lost answer is
    // served from the cache and the work is not done twice.
    if (config_.resendCache) {
        lastFrame_ = std::string(frame);
        lastAnswer_ = answer;
    }
    if (AnswerLost(req.code)) return std::nullopt;
    return answer;
}

// Each rule matches exactly one count, so it fires once per command. CodeOf runs per rule, so an
// unknown name throws here.
bool TSimController::AnswerLost(uint8_t code) const {
    for (const TLostAnswerRule& rule : config_.lostAnswers)
        if (CodeOf(rule.command) == code && rule.nth == handledCount_[code]) return true;
    return false;
}

std::optional<uint8_t> TSimController::NackFor(uint8_t code) const {
    for (const TNackRule& rule : config_.nacks)
        if (CodeOf(rule.command) == code && rule.nth == handledCount_[code]) return rule.code;
    return std::nullopt;
}

// Rules are searched in order, so an added rule for a code and nth that already has a rule never
// takes effect.
void TSimController::AddNack(const TNackRule& rule) { config_.nacks.push_back(rule); }

std::vector<uint64_t> TSimController::KeyCodes() const {
    std::vector<uint64_t> codes;
    codes.reserve(keys_.size());
    for (const TKey& k : keys_) codes.push_back(k.code);
    return codes;
}

int TSimController::KeyApb(uint64_t code) const {
    auto it = keyIndex_.find(code);
    return it == keyIndex_.end() ? -1 : keys_[it->second].apb;
}

void TSimController::SetKeyApb(uint64_t code, uint8_t state) {
    if (TKey* k = FindKey(code)) k->apb = state;
}

// The address field is sent as zeros of the address width. A NACK carries kNackCode and the
// reason; an encrypted reply replaces code and payload with EncryptInnerBlock's output.
std::optional<TSimAnswer> TSimController::Answer(uint8_t sequence, uint8_t code, const TReply& reply,
                                                 bool encrypted) {
    if (reply.kind == TReply::Kind::Silent) return std::nullopt;
    std::string f(static_cast<std::size_t>(AddressWidth()), '\0');
    f.push_back(static_cast<char>(sequence));
    if (reply.kind == TReply::Kind::Nack) {
        f.push_back(static_cast<char>(kNackCode));
        f.push_back(static_cast<char>(reply.nack));
    } else if (encrypted) {
        f += EncryptInnerBlock(*config_.cipher, code, reply.payload);
    } else {
        f.push_back(static_cast<char>(code));
        f += reply.payload;
    }
    // The complemented FCS is appended LE, in the same form HandleFrame checks on requests.
    const uint16_t fcs = static_cast<uint16_t>(~Fcs16(f));
    PutLE(f, fcs, 2);
    return TSimAnswer{std::move(f), reply.delayMs};
}

void TSimController::Advance(uint64_t nowMs) {
    // The first call anchors the clock: ms base, first health report one hour on, first own key
    // presentation one period on.
    if (!clockStarted_) {
        clockStarted_ = true;
        msBase_ = nowMs;
        nextHealthMs_ = nowMs + kHealthPeriodMs;
        nextOwnEventMs_ = nowMs + 1000ull * config_.eventEverySec;
    }
    nowMs_ = nowMs;
    for (int d = 0; d < 4; ++d) {
        TDoor& door = doors_[static_cast<std::size_t>(d)];
        // openUntilMs 0 means no opening is running. An expired opening logs its end event with
        // the 1-based door number, channel and key.
        if (door.openUntilMs && nowMs >= door.openUntilMs) {
            door.openUntilMs = 0;
            Event(door.endEvent, static_cast<uint8_t>(d + 1), door.channel, door.endKey);
        }
    }
    // A long gap yields one report per elapsed hour: a 3-hour gap logs three.
    while (nowMs >= nextHealthMs_) {
        nextHealthMs_ += kHealthPeriodMs;
        // A periodic health report: RS-485 address, line flags, supply voltage code.
        Event(0xB2, 0, 0, static_cast<uint64_t>(address_ & 0xFFFF) | 0x0109ull << 16 | 116ull << 32);
    }
    // Someone presents a key at reader 1 now and then: a stored key when there
    // is one, else an unknown card. A long quiet spell is caught up at most a
    // ring's worth at a time.
    if (config_.eventEverySec != 0 && !qd243_) {
        const uint64_t period = 1000ull * config_.eventEverySec;
        // Catch-up is capped at the ring's capacity. If it still lags, the next presentation is
        // set one period after now. Example: a 10 s period, a 1000 s gap and capacity 50 give 50
        // presentations, then the next at now + 10 s.
        for (uint32_t n = 0; nowMs >= nextOwnEventMs_ && n < ring_.Capacity(); ++n) {
            nextOwnEventMs_ += period;
            const uint64_t code = keys_.empty() ? RandomKey() : keys_[Rand() % keys_.size()].code;
            PresentKey(1, code, false);
        }
        if (nowMs >= nextOwnEventMs_) nextOwnEventMs_ = nowMs + period;
    }
}

// Events are stamped with the device time of the last Advance.
void TSimController::Event(uint8_t code, uint8_t n, uint8_t c, uint64_t args) {
    ring_.Push(MakeEvent(Now(), code, n, c, args));
}

// Advancing first logs any events that fell due before this one.
void TSimController::AddEvent(uint64_t nowMs, uint8_t code, uint8_t n, uint8_t c, uint64_t args) {
    Advance(nowMs);
    Event(code, n, c, args);
}

int TSimController::DoorCount() const { return DoorsInMode(spec_, settings_.mode); }

bool TSimController::FourDoorModeAllowed() const {
    return spec_.fixedDoors == -1 && spec_.kind != TModelKind::Vi8FourReaders && spec_.kind != TModelKind::Qd243;
}

// Guard 1 (armed) and guard 3 (alarm) both count as armed.
bool TSimController::AnyLoopArmed() const {
    for (const auto& l : loops_)
        if (l.guard == 1 || l.guard == 3) return true;
    return false;
}

// Bit 7: unread events; bit 0: a loop in alarm; bit 1: any loop armed or in alarm. One alarmed
// loop and nothing unread give 0x03.
uint8_t TSimController::StatusByte() const {
    uint8_t s = 0;
    if (ring_.Unread() > 0) s |= 0x80;
    for (const auto& l : loops_)
        if (l.guard == 3) s |= 0x01;
    if (AnyLoopArmed()) s |= 0x02;
    return s;
}

uint64_t TSimController::RandomKey() {
    // A Wiegand-style code: type byte 0x02, a 24-bit card number, nothing above.
    const uint64_t number = (Rand() % 0xFFFFFFu) + 1;
    return 0x02ull | number << 8;
}

// Indexing by the low byte refuses every command that shares it; code 0 lifts the refusal.
bool TSimController::SetNack(std::string_view name, uint8_t code) {
    const auto row = FindRequest(name);
    if (!row) return false;
    nack_[row->code & 0xFF] = code;
    return true;
}

// An index out of range yields a zero-filled record.
TSimController::TOutputRecord TSimController::OutputRecord(int output, bool factory) const {
    const TSettings& s = factory ? factory_ : settings_;
    if (output < 0 || output >= static_cast<int>(s.outputs.size())) return {};
    return s.outputs[static_cast<std::size_t>(output)];
}

void TSimController::SetOutputRecord(int output, const TOutputRecord& record, bool factory) {
    TSettings& s = factory ? factory_ : settings_;
    if (output < 0 || output >= static_cast<int>(s.outputs.size())) return;
    s.outputs[static_cast<std::size_t>(output)] = record;
}

TSimController::TBlinkPattern TSimController::BlinkPattern(int index, bool factory) const {
    const TSettings& s = factory ? factory_ : settings_;
    if (index < 0 || index >= static_cast<int>(s.blinks.size())) return {};
    return s.blinks[static_cast<std::size_t>(index)];
}

void TSimController::SetBlinkPattern(int index, const TBlinkPattern& words, bool factory) {
    TSettings& s = factory ? factory_ : settings_;
    if (index < 0 || index >= static_cast<int>(s.blinks.size())) return;
    s.blinks[static_cast<std::size_t>(index)] = words;
}

std::string TSimController::KeyRecord(uint64_t code) const {
    auto it = keyIndex_.find(code);
    return it == keyIndex_.end() ? std::string() : keys_[it->second].record;
}

}  // namespace qd::sim
