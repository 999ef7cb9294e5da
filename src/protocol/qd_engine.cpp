/*
 * Runs one request-and-answer exchange at a time with a controller over an IChannel. Submit checks
 * the address and command, encodes the payload, and either starts the query at once or queues it.
 * SendFrame builds a stuffed frame with the next sequence byte, and the receiver hands frames
 * matching that address and sequence to OnFrame and HandleAnswer. PollStep, driven by the
 * channel's arrival signal or by WaitIdle, reads bytes, retransmits or times out the waiting
 * frame, and starts the next queued query once busy_ is zero. Firmware and key-list transfers keep
 * one exchange open, sending each next frame after an answer; results reach the caller through
 * onQueryDone_.
 */
#include "protocol/qd_engine.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <exception>
#include <random>
#include <utility>

#include "protocol/qd_cmd.h"
#include "protocol/qd_cmdline.h"
#include "protocol/qd_errors.h"
#include "protocol/qd_key_records.h"

namespace qd {

namespace {

// Compared against CmdName, which never carries the leading "!" of a background query.
constexpr std::string_view kFwWrite = "fw_write";
constexpr std::string_view kWriteKeys = "write_keys_ptr";
constexpr std::string_view kWriteKeysQD243 = "QD243_write_keys_ptr";
constexpr std::string_view kReadMem = "read_mem";

// A datagram channel returns one datagram per Read(); a round takes what
// has arrived, but never loops for ever on a channel that keeps giving.
constexpr int kMaxReadsPerRound = 64;

// Passed to FormatDateTime by NowText; "nn" gives the minutes.
constexpr std::string_view kLogDateTime = "dd-mm-yy hh:nn:ss";  // as the key lines of the keys page

// These commands start through StartTransfer as multi-frame exchanges instead of one SendFrame,
// and their answers skip the custom decoders.
bool IsTransfer(std::string_view name) {
    return name == kFwWrite || name == kWriteKeys || name == kWriteKeysQD243;
}

// Two-byte addresses 1..65535, one-byte addresses 1..255 (given negated).
bool IsSendableAddress(int address) { return address != 0 && address >= -255 && address <= 0xFFFF; }

// Non-negative addresses print as four digits with a comma, negated one-byte addresses as two:
// 0x12 gives "[0012], ", -0x1A gives "[1A] ". The buffer holds either form.
std::string AddressPrefix(int address) {
    char buf[24];
    if (address >= 0)
        std::snprintf(buf, sizeof buf, "[%.4X], ", static_cast<unsigned>(address));
    else
        std::snprintf(buf, sizeof buf, "[%.2X] ", static_cast<unsigned>(-address));
    return buf;
}

// "!get_version" becomes "get_version", the form the command table and the timeout table use.
std::string StripBackground(std::string_view name) {
    return std::string(!name.empty() && name.front() == '!' ? name.substr(1) : name);
}

// A byte from the system's random device; where the device cannot be used,
// the low bits of the high-resolution clock still differ from run to run.
uint8_t RandomSequenceByte() {
    // Constructing or calling std::random_device may throw where no entropy source exists; the
    // catch falls back to the clock.
    try {
        std::random_device device;
        return static_cast<uint8_t>(device() & 0xFF);
    } catch (...) {
        // XOR folds three bytes of the tick count into the low byte.
        const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
        return static_cast<uint8_t>((ticks ^ (ticks >> 8) ^ (ticks >> 16)) & 0xFF);
    }
}

}  // namespace

// Marks the engine as inside one of its own calls. Poll steps asked for
// meanwhile (a channel that signals arrival from within Write, a completion
// handler that polls) run when the outermost call returns.
class TEngineCall {
public:
    // depth_ counts nested engine calls; only the outermost destructor, at depth zero, runs the
    // deferred poll steps.
    explicit TEngineCall(TQDEngine& engine) : engine_(engine) { ++engine_.depth_; }
    ~TEngineCall() {
        if (--engine_.depth_ == 0 && engine_.pollPending_) engine_.RunPendingPolls();
    }
    TEngineCall(const TEngineCall&) = delete;
    TEngineCall& operator=(const TEngineCall&) = delete;

private:
    TQDEngine& engine_;
};

// The receiver's checked frames go to OnFrame; a sequence byte is drawn at once so the first frame
// does not start from a fixed value.
TQDEngine::TQDEngine(IClock& clock, TQueryDoneFn onQueryDone)
    : clock_(clock), onQueryDone_(std::move(onQueryDone)) {
    receiver_.SetHandler([this](int check, std::string_view frame) { OnFrame(check, frame); });
    DrawSequence();
}

// Clears the channel's callbacks, which capture this engine.
TQDEngine::~TQDEngine() { SetChannel(nullptr); }

// The old channel's callbacks are cleared before switching, and the receiver is reset so a partial
// frame from one channel is never joined to bytes from the next.
void TQDEngine::SetChannel(IChannel* channel) {
    if (channel_) {
        channel_->onBytesArrived = nullptr;
        channel_->onLineError = nullptr;
    }
    channel_ = channel;
    receiver_.Reset();
    if (channel_) {
        channel_->onBytesArrived = [this] { PollStep(); };
        channel_->onLineError = [this](int code) { NotifyLineError(code); };
    }
}

// Linear search by stripped name; unlisted commands get kDefaultAnswerTimeoutMs. StartQuery raises
// the result to timeoutFloorMs_, so get_time's 50 ms becomes 200 with a 200 ms floor.
uint64_t TQDEngine::AnswerTimeoutMs(std::string_view cmd) {
    struct TRow {
        std::string_view name;
        uint64_t ms;
    };
    static constexpr TRow kTimeouts[] = {
        {"fw_write", 1000},
        {"write_keys_ptr", 5000},
        {"QD243_write_keys_ptr", 5000},
        {"erase_flash", 5000},
        {"erase_keys", 5000},
        {"set_keys_sectors", 5000},
        {"erase_mem", 5000},
        {"del_events_older", 5000},
        {"get_version", 50},
        {"prepare_search", 50},
        {"get_version2", 50},
        {"get_time", 50},
        {"fw_prepare", 500},
        {"read_key_next", 1000},
        {"set_ETH_settings", 1000},
        {"QD243_rst_key_counter", 1000},
        {"QD243_inc_key_counter", 1000},
        {"QD243_write_key", 1000},
        {"QD243_read_key", 1000},
        {"QD243_erase_keys", 1000},
    };
    for (const TRow& row : kTimeouts)
        if (row.name == cmd) return row.ms;
    return kDefaultAnswerTimeoutMs;
}

// The new source is used at once, so the very next frame's sequence byte (drawn value plus one)
// follows from it.
void TQDEngine::SetSequenceSource(TSequenceSource source) {
    sequenceSource_ = std::move(source);
    DrawSequence();
}

// SendFrame sends sequence_ + 1, so the drawn byte is the one before the first frame's.
void TQDEngine::DrawSequence() { sequence_ = sequenceSource_ ? sequenceSource_() : RandomSequenceByte(); }

// ---- Settings ----------------------------------------------------------------------------

int TQDEngine::SetAddress(std::string_view text) {
    // With zero milliseconds no poll runs: the exchange in progress and every queued query, built
    // for the old address, are dropped without a notice.
    WaitIdle(0);
    int address = 0;
    try {
        address = AddressFromText(text);
    } catch (const ConvertError&) {
        Log("Ошибка 1006. Адрес " + QuoteForMessage(text) +
            " не прочитан: нужно шестнадцатеричное число, менее 4 цифр для однобайтового адреса 01–FF, "
            "от 4 цифр для адреса 0001–FFFF");
        return qderr_BadAddress;
    }
    // Zero is stored here, but Submit refuses any query sent to it with qderr_BadAddress.
    if (address != 0 && !IsSendableAddress(address)) {
        Log("Ошибка 1006. " + BadAddressText(address));
        return qderr_BadAddress;
    }
    address_ = address;
    return qderr_OK;
}

// ---- Submission ----------------------------------------------------------------------------

int TQDEngine::SubmitQuery(int address, std::string_view name, int group, const TQDDataArray& args,
                           const TQDDataArray& tags) {
    // QueryText is made from the name as given, "!" included, while CmdName loses the prefix.
    TQDQuery q;
    q.Address = address;
    q.Group = group;
    q.Args = args;
    q.Tags = tags;
    q.QueryText = MakeQueryText(address, name, args, tags, group);
    q.Background = !name.empty() && name.front() == '!';
    q.CmdName = StripBackground(name);
    return Submit(std::move(q));
}

int TQDEngine::SubmitQuery(std::string_view name, int group, const TQDDataArray& args,
                           const TQDDataArray& tags) {
    return SubmitQuery(address_, name, group, args, tags);
}

int TQDEngine::SubmitQueryValues(int address, std::string_view name, int group,
                                 const std::vector<TLooseValue>& argValues,
                                 const std::vector<TLooseValue>& tagValues) {
    return SubmitQuery(address, name, group, MakeData(argValues), MakeData(tagValues));
}

int TQDEngine::SubmitQueryValues(std::string_view name, int group,
                                 const std::vector<TLooseValue>& argValues,
                                 const std::vector<TLooseValue>& tagValues) {
    return SubmitQueryValues(address_, name, group, argValues, tagValues);
}

int TQDEngine::SubmitQueryInt(int address, std::string_view name, int group, uint64_t value) {
    TQDDataArray args(1);
    args[0].Value = value;
    return SubmitQuery(address, name, group, args);
}

int TQDEngine::SubmitQueryInt(std::string_view name, int group, uint64_t value) {
    return SubmitQueryInt(address_, name, group, value);
}

int TQDEngine::SubmitQueryArgs(std::string_view name, int group, const TQDDataArray& tags,
                               const std::vector<TLooseValue>& argValues) {
    return SubmitQuery(address_, name, group, MakeData(argValues), tags);
}

// A line naming no address goes to the current address.
int TQDEngine::SubmitCommandLine(std::string_view line, int group) {
    const TCommandLine parsed = ParseCommandLine(line, Now());
    return SubmitQuery(parsed.address.value_or(address_), parsed.name, group, parsed.args,
                       parsed.tags);
}

// The key list is shared, not copied, and the query carries no arguments; its content is read only
// when StartTransfer builds the transfer.
int TQDEngine::SubmitKeyWrite(std::string_view name, std::shared_ptr<const TKeyWriteList> keys,
                              int group, const TQDDataArray& tags) {
    TQDQuery q;
    q.Address = address_;
    q.Group = group;
    q.Tags = tags;
    q.QueryText = MakeQueryText(address_, name, {}, tags, group);
    q.Background = !name.empty() && name.front() == '!';
    q.CmdName = StripBackground(name);
    q.KeyList = std::move(keys);
    // Any other name is refused with a done notice before any channel check.
    if (q.CmdName != kWriteKeys && q.CmdName != kWriteKeysQD243) return Refuse(q, qderr_CmdUnknown);
    return Submit(std::move(q));
}

// Checks run in order (address, channel, command, encoding) and the query is started or queued
// only when all pass; TEngineCall defers poll steps a Write may trigger.
int TQDEngine::Submit(TQDQuery q) {
    TEngineCall call(*this);
    if (!IsSendableAddress(q.Address)) {
        Log("Ошибка 1006. " + BadAddressText(q.Address) + " — " + q.QueryText);
        return Refuse(q, qderr_BadAddress);
    }
    if (!ChannelOpen()) {
        // Background polls say so; anything else is dropped without a
        // notice, but the caller still learns that nothing was sent.
        if (q.Background) return Refuse(q, qderr_CannelNotOpened);
        return qderr_CannelNotOpened;
    }
    const std::optional<TQDRequestFormat> request = FindRequest(q.CmdName);
    if (!request) return Refuse(q, qderr_CmdUnknown);
    q.Code = static_cast<uint8_t>(request->code & 0xFF);
    q.Payload = EncodeData(request->format, q.Args);

    if (busy_ != 0 || !queue_.empty()) {
        // A background query whose command already waits in the queue is dropped with OK and no
        // notice, so repeated polls do not pile up; the exchange in progress is not compared.
        if (q.Background && std::any_of(queue_.begin(), queue_.end(), [&](const TQDQuery& queued) {
                return queued.CmdName == q.CmdName;
            }))
            return qderr_OK;
        if (queue_.size() >= kMaxQueue) return Refuse(q, qderr_QueueFull);
        queue_.push_back(std::move(q));
        return qderr_OK;
    }
    return StartQuery(std::move(q));
}

// Reports a query that never started, built from the query's own fields so the exchange in
// progress (current_) is left as it was.
int TQDEngine::Refuse(const TQDQuery& q, int error) {
    TQueryDone done;
    done.Done = true;
    done.CmdName = q.CmdName;
    done.Tags = q.Tags;
    done.Args = q.Args;
    done.ErrorCode = error;
    done.Group = q.Group;
    done.Address = q.Address;
    done.QueryText = q.QueryText;
    if (onQueryDone_) onQueryDone_(done);
    return error;
}

// ---- Starting and sending ------------------------------------------------------------------

int TQDEngine::StartQuery(TQDQuery q) {
    // A queued query that comes up after the channel closed is discarded here with OK and no
    // notice.
    if (q.CmdName.empty() || !ChannelOpen()) return qderr_OK;
    // Any transfer left over is stopped before current_ is replaced.
    StopTransfer();
    current_ = TExchange{q.Address, q.CmdName, q.Group, q.QueryText, q.Args, q.Tags};
    timeoutMs_ = std::max(AnswerTimeoutMs(q.CmdName), timeoutFloorMs_);
    if (IsTransfer(q.CmdName)) return StartTransfer(q);

    const int error = SendFrame(q.Address, q.Code, q.Payload);
    // A not-done notice tells the caller the frame went out, or carries the send error, before any
    // answer.
    Notify(false, {}, error, {});
    // Nothing went out (the frame would not fit): the exchange is over.
    if (error != qderr_OK && busy_ == 0) EndExchange(error);
    return error;
}

int TQDEngine::StartTransfer(const TQDQuery& q) {
    std::shared_ptr<IMultiFrameTransfer> transfer;
    if (q.CmdName == kFwWrite) {
        transfer = firmware_;
        if (!transfer) {
            Log("fw_write: no firmware upload is set up");
            EndExchange(qderr_CmdUnknown);
            return qderr_CmdUnknown;
        }
    } else {
        // fw_write uses the upload set in firmware_; the QD243 command always uses the QD243
        // layout, write_keys_ptr the extended one when extendedKeys_ reports it.
        TKeyListTransfer::TRecord record = TKeyListTransfer::TRecord::QD243;
        if (q.CmdName == kWriteKeys) {
            record = extendedKeys_ && extendedKeys_() ? TKeyListTransfer::TRecord::Extended
                                                      : TKeyListTransfer::TRecord::Classic;
            // The four-reader model on older firmware gets a list of classic
            // values; packing them into the extended layout would write
            // every key wrong. The layout the list was built for wins.
            if (record == TKeyListTransfer::TRecord::Extended && q.KeyList && !q.KeyList->empty() &&
                q.KeyList->front().Numbers.size() < kExtendedKeyValues) {
                Log("write_keys_ptr: the key list holds classic records; they are sent as such");
                record = TKeyListTransfer::TRecord::Classic;
            }
        }
        // The command code travels with the list so each frame of the transfer uses it.
        auto keys = std::make_shared<TKeyListTransfer>(q.KeyList, record, q.Code);
        if (searchLog_)
            searchLog_("Запись " + std::to_string(keys->Count()) + " ключей начата в " + NowText());
        transfer = std::move(keys);
    }

    // Stored before Start so that EndExchange on failure stops this transfer through StopTransfer.
    transfer_ = transfer;
    TTransferFrame first;
    std::string errorLog;
    const int error = transfer->Start(q.Args, q.Tags, first, errorLog);
    if (error != qderr_OK) {
        if (!errorLog.empty()) Log(errorLog);
        EndExchange(error);
        return error;
    }
    // Start may produce a first frame with code zero and no payload: the exchange ends at once as
    // a success.
    if (first.code == 0 && first.payload.empty()) {  // nothing to send
        EndExchange(qderr_OK);
        return qderr_OK;
    }
    const int sent = SendTransferFrame(first);
    if (sent != qderr_OK) EndExchange(sent);
    return sent;
}

// For write_keys_ptr the query text is rebuilt per frame from Progress (sent, total): progress {3,
// 10} shows key 2 of 10.
int TQDEngine::SendTransferFrame(const TTransferFrame& frame) {
    if (current_.CmdName == kWriteKeys && transfer_) {
        const TQDDataArray progress = transfer_->Progress();
        const uint64_t sent = progress.size() > 0 ? progress[0].Value : 0;
        const uint64_t count = progress.size() > 1 ? progress[1].Value : 0;
        current_.QueryText = AddressPrefix(current_.Address) + "Запись ключа " +
                             std::to_string(sent > 0 ? sent - 1 : 0) + " из " + std::to_string(count) +
                             "  => " + std::to_string(current_.Group);
    }
    const int error = SendFrame(current_.Address, frame.code, frame.payload);
    // Called only after the frame was built and written.
    if (error == qderr_OK && current_.CmdName == kWriteKeysQD243 && onQD243KeySent_) onQD243KeySent_();
    return error;
}

// sequence_ advances only once the frame is built, so a refused frame uses up no sequence number;
// sequence_ 0xFF wraps to 0x00.
int TQDEngine::SendFrame(int address, uint8_t code, std::string_view payload) {
    if (!ChannelOpen()) return qderr_CannelNotOpened;
    const uint8_t sequence = static_cast<uint8_t>(sequence_ + 1);
    // Requests are enciphered only when encrypt_ is on and a table is loaded.
    const TCipherTable* cipher = encrypt_ && cipher_ ? &*cipher_ : nullptr;
    std::string frame;
    const int error = BuildStuffedRequest(address, sequence, code, payload, cipher, frame);
    if (error != qderr_OK) return error;
    sequence_ = sequence;
    txBuffer_ = std::move(frame);
    // busy_ doubles as the idle flag, so code 0 is stored as 0xFF to keep it non-zero.
    busy_ = code != 0 ? code : 0xFF;
    retryCount_ = 0;
    // The receiver passes on only frames with this address and sequence; others arrive at OnFrame
    // with a non-OK check.
    receiver_.Expect(address, sequence_);
    Transmit();
    return qderr_OK;
}

// The time-out counts from the latest send, retries included; retries resend txBuffer_ unchanged
// with the same sequence.
void TQDEngine::Transmit() {
    lastTxMs_ = clock_.NowMs();
    if (channel_) channel_->Write(txBuffer_);
    if (onTransmit_) onTransmit_();
}

// ---- Answers -------------------------------------------------------------------------------

void TQDEngine::OnFrame(int check, std::string_view frame) {
    // Short or bad-checksum frames are reported as line errors with group -1, apart from any
    // exchange.
    if (check == qderr_RxMinLen || check == qderr_RxFCS) {
        NotifyLineError(check);
        return;
    }
    if (check != qderr_OK) return;  // another controller's or an old answer
    // An exchange dropped by WaitIdle is over for good: its answers are not reported.
    if (current_.CmdName.empty()) return;
    // Answers get the table whenever one is loaded, even with encrypt_ off.
    const TCipherTable* cipher = cipher_ ? &*cipher_ : nullptr;
    TAnswerResult result = ProcessAnswerFrame(frame, current_.Address, current_.CmdName == kWriteKeys,
                                              cipher, debugLog_);
    HandleAnswer(result);
}

void TQDEngine::HandleAnswer(TAnswerResult& result) {
    // sender_ is set only while PollRound feeds bytes, so the value is taken now for the notices
    // below.
    const std::string sender = sender_;
    // Outcomes other than Decode end the exchange: EndWithError with its code, the rest with OK
    // and no values.
    if (result.outcome != TAnswerResult::Outcome::Decode) {
        const int error =
            result.outcome == TAnswerResult::Outcome::EndWithError ? result.error : qderr_OK;
        StopTransfer();
        busy_ = 0;
        Notify(true, {}, error, sender);
        return;
    }

    int error = result.error;
    const std::string& name = current_.CmdName;
    TQDDataArray values;
    if (name == kReadMem) {
        values = ReadMemValues(result.answer);
    } else if (name != kFwWrite) {
        values = DecodeAnswer(result.answer);
        if (error == qderr_OK && values.empty() && HasAnswerFormat(name) &&
            !FindAnswerFormat(name, result.answer.length)) {
            // An answer no format of its command matches: nothing of it can
            // be trusted, and an empty result must not pass for success.
            error = qderr_RxLength;
            errorText_ = AnswerLengthText(name, result.answer.length);
            if (debugLog_) debugLog_(errorText_);
        } else if (decoders_ && !IsTransfer(name)) {
            decoders_(name, result.answer, values, debugLog_);
        }
    }
    // Decoding is done. Had it thrown, the exchange would still be waiting
    // and would end by its time-out, so that its caller hears of it.
    busy_ = 0;
    // The firmware answer is only an acknowledgement; ContinueTransfer sends the next block and
    // returns its progress, or nothing when done.
    if (name == kFwWrite) {
        values = ContinueTransfer(error);
    } else if (name == kWriteKeys && error != qderr_OK && error != qderr_Nack3) {
        StopTransfer();
        if (searchLog_) searchLog_("QD_Rx_KeyWrite " + NowText());
        values.clear();
    } else if (name == kWriteKeys || name == kWriteKeysQD243) {
        TQDDataArray progress = ContinueTransfer(error);
        // At the end of the list the decoded answer stays; otherwise progress, or a send failure
        // that changed the error, replaces it. SendFrame set busy_ again, keeping the exchange
        // open after this done notice.
        if (!progress.empty() || error != result.error) values = std::move(progress);
    }
    Notify(true, std::move(values), error, sender);
}

// Sends the next frame of the transfer in progress. Returns its progress
// values, or nothing when the transfer is complete (or could not send, with
// `error` then set).
TQDDataArray TQDEngine::ContinueTransfer(int& error) {
    TTransferFrame next;
    // Next returning false means the transfer is complete; it is released without Stop.
    if (!transfer_ || !transfer_->Next(next)) {
        transfer_.reset();
        return {};
    }
    const int sent = SendTransferFrame(next);
    if (sent != qderr_OK) {
        StopTransfer();
        busy_ = 0;
        error = sent;
        return {};
    }
    return transfer_->Progress();
}

// A specific text (such as the length mismatch set by HandleAnswer) wins over the generic text of
// the code.
std::string DoneErrorText(const TQueryDone& done) {
    return done.ErrorText.empty() ? QueryErrorText(done.ErrorCode, done.Address) : done.ErrorText;
}

TQDDataArray TQDEngine::DecodeAnswer(const TAnswerBuffer& answer) const {
    // The format is chosen by command and received length; with no match the result is empty.
    // DecodeData reads from the answer buffer, padded with 0xFF.
    const std::optional<std::string_view> format = FindAnswerFormat(current_.CmdName, answer.length);
    if (!format) return {};
    return DecodeData(answer.bytes.data(), *format);
}

// The second tag holds the requested length; bytes beyond the payload read 0xFF.
TQDDataArray TQDEngine::ReadMemValues(const TAnswerBuffer& answer) const {
    // A negative length counts as nothing received. With Tags[1] = 16 and 10 bytes received, the
    // text is those 10 bytes and six 0xFF, never longer than kAnswerBufferSize.
    const std::size_t received = static_cast<std::size_t>(std::max(answer.length, 0));
    std::size_t length = current_.Tags.size() > 1 ? static_cast<std::size_t>(current_.Tags[1].Value)
                                                  : received;
    length = std::min(length, kAnswerBufferSize);
    TQDDataArray values(1);
    const std::size_t copied = std::min(length, received);
    values[0].Text.assign(reinterpret_cast<const char*>(answer.bytes.data()), copied);
    values[0].Text.append(length - copied, static_cast<char>(0xFF));
    return values;
}

// ---- Ending and notifying ------------------------------------------------------------------

void TQDEngine::EndExchange(int error, TQDDataArray values) {
    // current_ is kept so the notice still names the exchange; busy_ is cleared first so a handler
    // submitting a query finds the engine free.
    StopTransfer();
    busy_ = 0;
    Notify(true, std::move(values), error, {});
}

void TQDEngine::StopTransfer() {
    if (!transfer_) return;
    // Moved out before Stop, so a Stop that calls back into StopTransfer finds no transfer.
    std::shared_ptr<IMultiFrameTransfer> transfer = std::move(transfer_);
    transfer_.reset();
    transfer->Stop();
}

void TQDEngine::Notify(bool done, TQDDataArray answer, int error, const std::string& sender) {
    if (!onQueryDone_) return;
    TQueryDone d;
    d.Done = done;
    d.CmdName = current_.CmdName;
    d.Answer = std::move(answer);
    d.Tags = current_.Tags;
    d.Args = current_.Args;
    d.ErrorCode = error;
    d.Group = current_.Group;
    d.Address = current_.Address;
    d.QueryText = current_.QueryText;
    d.Sender = sender;
    // The error text is reported once and then cleared.
    d.ErrorText = std::move(errorText_);
    errorText_.clear();
    onQueryDone_(d);
}

// A line error carries no command; the address is the exchange's, or the set address when idle.
void TQDEngine::NotifyLineError(int error) {
    if (!onQueryDone_) return;
    TQueryDone d;
    d.Done = true;
    d.ErrorCode = error;
    d.Group = -1;
    d.Address = current_.CmdName.empty() ? address_ : current_.Address;
    onQueryDone_(d);
}

// ---- Control -------------------------------------------------------------------------------

bool TQDEngine::IsChannelOpen() const { return ChannelOpen(); }

// An already open channel is not reopened. Unless quiet, a background version query follows, the
// QD243 one for a negative (one-byte) address.
bool TQDEngine::OpenChannel(bool quiet, std::string* error) {
    if (!channel_) {
        if (error) *error = QueryErrorText(qderr_CannelNotOpened);
        return false;
    }
    if (!channel_->IsOpen()) {
        std::string why;
        if (!channel_->Open(why)) {
            if (error) *error = why;
            return false;
        }
    }
    receiver_.Reset();
    DrawSequence();  // retries of a waiting exchange resend their built frame unchanged
    if (!quiet) SubmitQuery(address_, address_ < 0 ? "!QD243_get_version" : "!get_version", 0);
    return true;
}

// A waiting exchange ends with qderr_CannelNotOpened; queued queries stay and are discarded by
// StartQuery when they come up.
void TQDEngine::CloseChannel() {
    TEngineCall call(*this);
    if (channel_) channel_->Close();
    receiver_.Reset();
    if (busy_ != 0) EndExchange(qderr_CannelNotOpened);
}

// Polls until the exchange is idle or ms has passed, then drops the exchange, the queue and any
// transfer with no notice.
void TQDEngine::WaitIdle(uint64_t ms) {
    // From inside the engine's own call (a completion handler) no poll step
    // can make progress: drop at once.
    if (depth_ == 0 && ms > 0) {
        const uint64_t start = clock_.NowMs();
        for (;;) {
            const uint64_t now = clock_.NowMs();
            // A clock that steps back ends the wait.
            if (now < start || now - start >= ms) break;
            if (!PollStep()) break;
        }
    }
    busy_ = 0;
    current_.CmdName.clear();
    queue_.clear();
    StopTransfer();
}

bool TQDEngine::PollStep() {
    // Inside an engine call the step is deferred; the result is the busy state as it stands.
    if (depth_ > 0) {
        pollPending_ = true;
        return busy_ != 0;
    }
    // A closed channel makes the round idle; it only ends an exchange that
    // was left waiting for an answer that can no longer come.
    const bool open = ChannelOpen();
    if (!open && busy_ == 0) return false;
    TEngineCall call(*this);
    // Taken before the round, so the result reports the state at entry and WaitIdle runs one step
    // after the exchange ends.
    const bool busy = open && busy_ != 0;
    // PollStep runs from channel callbacks, so exceptions are logged instead of thrown.
    try {
        PollRound();
    } catch (const std::exception& e) {
        Log(e.what());
    } catch (...) {
        Log("Unknown exception in the poll step");
    }
    return busy;
}

void TQDEngine::PollRound() {
    pollPending_ = false;
    // Each round reads, then checks the time-out, then starts a queued query, in that order.
    for (int i = 0; i < kMaxReadsPerRound && ChannelOpen(); ++i) {
        std::string bytes = channel_->Read();
        if (bytes.empty()) break;
        sender_ = channel_->LastSender();
        receiver_.FeedBytes(bytes);
        sender_.clear();
    }
    if (!ChannelOpen()) {
        // The port or adapter went away: the exchange can never be answered.
        if (busy_ != 0) EndExchange(qderr_CannelNotOpened);
        return;
    }
    if (busy_ != 0) {
        const uint64_t now = clock_.NowMs();
        // now >= lastTxMs_ guards a clock that steps back. With timeoutMs_ 50 and retries_ 2 the
        // frame is sent three times before qderr_COMMTimeout.
        if (now >= lastTxMs_ && now - lastTxMs_ > timeoutMs_) {
            if (retryCount_ < retries_) {
                ++retryCount_;
                Transmit();
            } else {
                EndExchange(qderr_COMMTimeout);
            }
        }
    }
    // A query queued behind an answered or timed-out exchange starts in the same round.
    if (busy_ == 0 && !queue_.empty()) {
        TQDQuery next = std::move(queue_.front());
        queue_.pop_front();
        StartQuery(std::move(next));
    }
}

void TQDEngine::RunPendingPolls() {
    // Bounded: a channel that signals on every read cannot keep us here.
    for (int i = 0; i < 4 && pollPending_ && depth_ == 0; ++i) {
        pollPending_ = false;
        PollStep();
    }
}

// ---- Helpers -------------------------------------------------------------------------------

void TQDEngine::Log(const std::string& text) const {
    if (debugLog_) debugLog_(text);
}

// now_, when set, replaces the system clock for command-line parsing and log stamps.
TDateTime TQDEngine::Now() const { return now_ ? now_() : NowDateTime(); }

std::string TQDEngine::NowText() const { return FormatDateTime(kLogDateTime, Now()); }

}  // namespace qd
