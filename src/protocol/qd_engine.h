// The query engine: one request/answer exchange with a controller at a time.
//
// A page submits a query (a command name or a command line, argument values,
// tag values that travel with the query but are never sent, and an answer
// group). The engine refuses what cannot be sent, queues what arrives while
// an exchange runs (at most 64), encodes the arguments, sends the frame,
// resends it on silence, decodes the answer and reports every exchange
// through the completion callback: once when the request has been sent
// (Done false) and once when the exchange has ended (Done true).
//
// The engine never sleeps and never sees a timer: the owner calls PollStep()
// on its own thread, paced by TPollPacer, and the channel's "bytes arrived"
// signal runs a poll step at once. Time comes from the injected clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/qd_channel.h"
#include "protocol/qd_com.h"
#include "protocol/qd_data.h"
#include "protocol/qd_transfer.h"

namespace qd {

// The keys handed to a key write: one entry per key, Value = key code,
// Numbers = the record values (11 for the classic record, 12 for the
// extended one, 4 for the QD2.43 record).
using TKeyWriteList = TQDDataArray;

// A pending query.
struct TQDQuery {
    bool Background = false;  // given with a leading "!": never queued twice
    int32_t Address = 0;
    std::string CmdName;  // without the "!"
    TQDDataArray Args;
    TQDDataArray Tags;
    int32_t Group = 0;
    uint8_t Code = 0;
    std::string QueryText;
    std::string Payload;
    std::shared_ptr<const TKeyWriteList> KeyList;  // write_keys_ptr, QD243_write_keys_ptr
};

// One completion, its members in the order of the window's OnQueryDone
// arguments, plus the "ip:port" of the controller that answered (empty for
// serial channels and for completions without an answer).
struct TQueryDone {
    bool Done = false;
    std::string CmdName;
    TQDDataArray Answer;
    TQDDataArray Tags;
    TQDDataArray Args;
    int ErrorCode = 0;
    int Group = 0;
    int Address = 0;
    std::string QueryText;
    std::string Sender;
    // The error said in full when the code alone does not (an answer of an
    // unknown length names the command and the length); empty otherwise.
    std::string ErrorText;
};

// The text of a completion's error: ErrorText when set, else the code's text.
std::string DoneErrorText(const TQueryDone& done);

using TQueryDoneFn = std::function<void(const TQueryDone&)>;

// Runs after format decoding: the event and status decoders fill in the
// texts of the values (the window and the command-line tool pass
// ApplyAnswerDecoders of the device library).
using TAnswerDecodersFn = std::function<void(std::string_view cmdName, const TAnswerBuffer& answer,
                                             TQDDataArray& values, const TLogFn& debugLog)>;

class TQDEngine {
public:
    static constexpr std::size_t kMaxQueue = 64;
    static constexpr int kDefaultRetries = 5;

    TQDEngine(IClock& clock, TQueryDoneFn onQueryDone);
    ~TQDEngine();
    TQDEngine(const TQDEngine&) = delete;
    TQDEngine& operator=(const TQDEngine&) = delete;

    // ---- Wiring ---------------------------------------------------------------------

    // The engine uses the channel but does not own it; it takes over the
    // channel's onBytesArrived (a poll step at once) and onLineError, and
    // gives them back on SetChannel(nullptr) and in its destructor, so the
    // channel must outlive the engine or be detached first.
    void SetChannel(IChannel* channel);
    IChannel* Channel() const { return channel_; }

    void SetDebugLog(TLogFn log) { debugLog_ = std::move(log); }
    // Receives "QD_Rx_KeyWrite ..." and the start line of a key write.
    void SetSearchLog(TLogFn log) { searchLog_ = std::move(log); }
    void SetAnswerDecoders(TAnswerDecodersFn decoders) { decoders_ = std::move(decoders); }
    // "Does the connected model take the extended 26-byte key record?"
    void SetExtendedKeyRecords(std::function<bool()> extended) { extendedKeys_ = std::move(extended); }
    // The firmware upload run by fw_write.
    void SetFirmwareTransfer(std::shared_ptr<IMultiFrameTransfer> transfer) {
        firmware_ = std::move(transfer);
    }
    // Called for every transmission (the pacer switches to its fast period).
    void SetTransmitHook(std::function<void()> hook) { onTransmit_ = std::move(hook); }
    // Called for every QD2.43 key record sent (the window's key counter).
    void SetQD243KeySentHook(std::function<void()> hook) { onQD243KeySent_ = std::move(hook); }
    // Local date-time for "@now", "&now" and log lines (default: NowDateTime).
    void SetNow(std::function<TDateTime()> now) { now_ = std::move(now); }

    // Where the sequence byte starts. The engine draws from the source when
    // it is created and at every channel open, and the next frame carries
    // the byte after the drawn one. A random start keeps a run from taking
    // an answer that an earlier run left on the line, and keeps two runs of
    // the same command from sending identical frames that a controller
    // would answer from its retry cache. The default source is the system's
    // random device; tests set a fixed one. Setting a source draws at once.
    using TSequenceSource = std::function<uint8_t()>;
    void SetSequenceSource(TSequenceSource source);

    // ---- Settings -------------------------------------------------------------------

    int Retries() const { return retries_; }
    void SetRetries(int retries) { retries_ = retries < 0 ? 0 : retries; }

    // The shortest answer time-out of any command, for slow links (radio or
    // cellular gateways): a command whose own time-out is shorter waits this
    // long instead. 0 keeps every command's own time-out.
    uint64_t AnswerTimeoutFloorMs() const { return timeoutFloorMs_; }
    void SetAnswerTimeoutFloorMs(uint64_t ms) { timeoutFloorMs_ = ms; }

    // Requests are encrypted while the switch is on and a table is set;
    // answers marked as encrypted are read whenever a table is set.
    void SetEncryption(bool on) { encrypt_ = on; }
    bool Encryption() const { return encrypt_; }
    void SetCipherTable(std::optional<TCipherTable> table) { cipher_ = table; }
    const std::optional<TCipherTable>& CipherTable() const { return cipher_; }

    // The configured address from hexadecimal text: fewer than four digits
    // give one-byte addressing (the negative of the number), four or more
    // the two-byte address. Drops the exchange and the queue first (as
    // WaitIdle(0)). Text that is not hexadecimal or an address outside
    // 1..255 (one byte) or 0..65535 (two bytes) is refused with 1006 and
    // the address is left as it was.
    int SetAddress(std::string_view text);
    int GetAddress() const { return address_; }

    // ---- Submission (0 or an error code) --------------------------------------------

    int SubmitQuery(int address, std::string_view name, int group, const TQDDataArray& args = {},
                    const TQDDataArray& tags = {});
    int SubmitQuery(std::string_view name, int group, const TQDDataArray& args = {},
                    const TQDDataArray& tags = {});
    int SubmitQueryValues(int address, std::string_view name, int group,
                          const std::vector<TLooseValue>& argValues,
                          const std::vector<TLooseValue>& tagValues = {});
    int SubmitQueryValues(std::string_view name, int group, const std::vector<TLooseValue>& argValues,
                          const std::vector<TLooseValue>& tagValues = {});
    int SubmitQueryInt(int address, std::string_view name, int group, uint64_t value);
    int SubmitQueryInt(std::string_view name, int group, uint64_t value);
    int SubmitQueryArgs(std::string_view name, int group, const TQDDataArray& tags,
                        const std::vector<TLooseValue>& argValues);
    // "[address.]name [arguments][|tags]". A time, date or address that does
    // not read throws ConvertError with a clear message, and an argument that
    // is not a number or does not fit its field throws ArgumentError (a
    // ConvertError naming the command, the argument and why); either way
    // nothing is submitted, sent or notified (see ParseCommandLine).
    int SubmitCommandLine(std::string_view line, int group);
    // write_keys_ptr or QD243_write_keys_ptr with its key list, to the
    // configured address. The engine keeps the list until the write ends.
    int SubmitKeyWrite(std::string_view name, std::shared_ptr<const TKeyWriteList> keys, int group,
                       const TQDDataArray& tags = {});

    // ---- Control --------------------------------------------------------------------

    // Opens the channel; unless quiet, then submits "!get_version" (or
    // "!QD243_get_version" under one-byte addressing) in group 0.
    bool OpenChannel(bool quiet, std::string* error = nullptr);
    // Closes the channel. The queue stays; an exchange in progress ends with
    // 1001 (it can no longer be answered).
    void CloseChannel();
    bool IsChannelOpen() const;

    // Runs poll steps until one reports idle or `ms` milliseconds have
    // passed, then drops the exchange in progress and every queued query.
    void WaitIdle(uint64_t ms);

    // One round: reads and handles what arrived, resends or times out the
    // exchange in progress, starts the next queued query when idle. Returns
    // whether an exchange was in progress when the round began.
    bool PollStep();

    bool IsBusy() const { return busy_ != 0; }
    std::size_t QueueSize() const { return queue_.size(); }
    // The sequence byte of the last frame built (right after a channel
    // open: the drawn start, which the next frame follows).
    uint8_t Sequence() const { return sequence_; }

    // The answer time-out of a command in milliseconds.
    static uint64_t AnswerTimeoutMs(std::string_view cmdName);
    // The time-out of every command the table above does not name.
    static constexpr uint64_t kDefaultAnswerTimeoutMs = 100;

private:
    struct TExchange {
        int32_t Address = 0;
        std::string CmdName;
        int32_t Group = 0;
        std::string QueryText;
        TQDDataArray Args;
        TQDDataArray Tags;
    };

    int Submit(TQDQuery q);
    int Refuse(const TQDQuery& q, int error);
    int StartQuery(TQDQuery q);
    int StartTransfer(const TQDQuery& q);
    int SendTransferFrame(const TTransferFrame& frame);
    int SendFrame(int address, uint8_t code, std::string_view payload);
    void Transmit();
    void OnFrame(int check, std::string_view frame);
    void HandleAnswer(TAnswerResult& result);
    TQDDataArray ContinueTransfer(int& error);
    TQDDataArray DecodeAnswer(const TAnswerBuffer& answer) const;
    TQDDataArray ReadMemValues(const TAnswerBuffer& answer) const;
    void EndExchange(int error, TQDDataArray values = {});
    void StopTransfer();
    void Notify(bool done, TQDDataArray answer, int error, const std::string& sender);
    void NotifyLineError(int error);
    void PollRound();
    void RunPendingPolls();
    void Log(const std::string& text) const;
    std::string NowText() const;
    TDateTime Now() const;
    bool ChannelOpen() const { return channel_ && channel_->IsOpen(); }
    void DrawSequence();

    IClock& clock_;
    TQueryDoneFn onQueryDone_;
    IChannel* channel_ = nullptr;

    TLogFn debugLog_;
    TLogFn searchLog_;
    TAnswerDecodersFn decoders_;
    std::string errorText_;  // the next completion's ErrorText
    std::function<bool()> extendedKeys_;
    std::shared_ptr<IMultiFrameTransfer> firmware_;
    std::function<void()> onTransmit_;
    std::function<void()> onQD243KeySent_;
    std::function<TDateTime()> now_;
    TSequenceSource sequenceSource_;

    int retries_ = kDefaultRetries;
    bool encrypt_ = false;
    std::optional<TCipherTable> cipher_;
    int32_t address_ = 1;

    std::deque<TQDQuery> queue_;
    TExchange current_;
    uint8_t busy_ = 0;  // command code of the exchange in progress, 0 when idle
    uint64_t timeoutMs_ = 100;
    uint64_t timeoutFloorMs_ = 0;
    int retryCount_ = 0;
    uint8_t sequence_ = 0;
    std::string txBuffer_;
    uint64_t lastTxMs_ = 0;
    std::shared_ptr<IMultiFrameTransfer> transfer_;  // the multi-frame transfer in progress

    TAnswerReceiver receiver_;
    std::string sender_;  // of the bytes being fed

    // Poll steps asked for while the engine is already inside one of its
    // own calls (a channel that signals from within Write) run when the
    // outermost call returns.
    int depth_ = 0;
    bool pollPending_ = false;
    friend class TEngineCall;
};

}  // namespace qd
