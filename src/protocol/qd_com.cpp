// Frames on the wire: FCS, stuffing, the receiver state machine, the answer
// checks and the processing of a checked answer (NACKs, encrypted blocks).
#include "protocol/qd_com.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "protocol/qd_errors.h"

namespace qd {

namespace {

// ---- FCS table of RFC 1662 (reflected polynomial 0x8408) ----

constexpr std::array<uint16_t, 256> MakeFcsTable() {
    // Each entry is the register after running the byte b alone through eight shift rounds. A set
    // low bit shifts right and xors 0x8408, and a clear one only shifts. Fcs16 can then advance
    // one byte per lookup.
    std::array<uint16_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned v = b;
        for (int bit = 0; bit < 8; ++bit) v = (v & 1u) ? (v >> 1) ^ 0x8408u : v >> 1;
        table[b] = static_cast<uint16_t>(v);
    }
    return table;
}

constexpr std::array<uint16_t, 256> kFcsTable = MakeFcsTable();

// Reads the byte as unsigned so that values 0x80..0xFF compare correctly with the uint8_t
// constants. There is no bounds check, so the frame must hold index i.
uint8_t At(std::string_view frame, std::size_t i) { return static_cast<uint8_t>(frame[i]); }

void AppendFcs(std::string& frame) {
    // The complemented register goes out low byte first. Running Fcs16 over the frame plus these
    // two bytes then leaves kFcsGood, which is the test CheckAnswerFrame applies.
    const uint16_t fcs = static_cast<uint16_t>(~Fcs16(frame));
    frame.push_back(static_cast<char>(fcs & 0xFF));
    frame.push_back(static_cast<char>(fcs >> 8));
}

void AppendAddress(std::string& frame, int address) {
    // Address 0x1234 is sent as 12 34. Address -5 takes a single byte, 05. BuildStuffedRequest
    // keeps address within -255..0xFFFF before this runs.
    if (address >= 0) {
        frame.push_back(static_cast<char>((address >> 8) & 0xFF));
        frame.push_back(static_cast<char>(address & 0xFF));
    } else {
        frame.push_back(static_cast<char>((-address) & 0xFF));
    }
}

std::size_t StuffedSize(std::string_view frame) {
    // Starts at 2 for the start and end bytes, and each byte 0xFD..0xFF counts twice as an escape
    // pair. Example: 01 FE 03 gives 2+1+2+1 = 6.
    std::size_t n = 2;
    for (char c : frame) n += static_cast<uint8_t>(c) >= kFrameStart ? 2 : 1;
    return n;
}

std::string Format(const char* pattern, int a, int b = 0) {
    char text[160];
    // snprintf cuts the text at 159 characters plus the terminator. b is passed even to patterns
    // with a single conversion, where it is simply not read.
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

void Log(const TLogFn& log, const std::string& line) {
    if (log) log(line);
}

// Assign({}) leaves length 0 and the first kAnswerFillSize bytes reading 0xFF. result.error keeps
// whatever value it arrived with.
TAnswerResult EndWithoutValues(TAnswerResult result, const TLogFn& log, const std::string& line) {
    Log(log, line);
    result.outcome = TAnswerResult::Outcome::EndWithoutValues;
    result.answer.Assign({});
    return result;
}

// Frame bytes 4..: algorithm (2), encrypted block, block check (2), outer FCS (2).
TAnswerResult DecryptAnswer(std::string_view frame, TAnswerResult result,
                            const TCipherTable* cipher, const TLogFn& log) {
    result.encrypted = true;
    const std::size_t length = frame.size();
    // Offsets 4 and 5 follow the marker at offset 3 and hold the algorithm low byte first. Only 0
    // is handled.
    const int algorithm = At(frame, 4) + 256 * At(frame, 5);
    if (algorithm != 0)
        return EndWithoutValues(std::move(result), log,
                                Format("Неизвестный алгоритм шифрования (%d)", algorithm));
    // The frame splits into offsets 0..5, a block of length - 10 bytes and four trailing check
    // bytes. Example: length 12 leaves a two-byte block holding only L and the code, so room is 0.
    if (length <= 11)
        return EndWithoutValues(std::move(result), log,
                                Format("Длина данных (%d) < 10", static_cast<int>(length)));
    if (cipher == nullptr)
        return EndWithoutValues(std::move(result), log,
                                "Зашифрованный ответ, но таблица шифрования не задана");

    // The block check sits just before the outer FCS, at length-4 and length-3, low byte first.
    const int expected = At(frame, length - 4) + 256 * At(frame, length - 3);
    // Example: a 20-byte frame gives a 10-byte block at offsets 6..15, decrypted as a whole.
    const std::string plain = StreamCipher(*cipher, frame.substr(6, length - 10));
    // The check covers the decrypted block, matching EncryptInnerBlock. A mismatch is only logged,
    // and decoding goes on.
    const int computed = static_cast<uint16_t>(~Fcs16(plain));
    if (computed != expected)
        Log(log, Format("Ошибка FCS шифрованного блока! (%.4X, должно быть %.4X)", expected, computed));

    // plain[0] is L and plain[1] the code, so room is what follows them. Example: a 10-byte block
    // has room 8, so L = 12 is logged and cut to 8.
    const int room = static_cast<int>(plain.size()) - 2;
    int m = static_cast<uint8_t>(plain[0]);
    if (m > room) {
        Log(log, Format("Длина ответа (%d) больше блока (%d)", m, room));
        m = room;
    }
    // Replaces the ciphertext that ProcessAnswerFrame copied in with the decrypted payload of m
    // bytes.
    result.answer.Assign(std::string_view(plain).substr(2, static_cast<std::size_t>(m)));
    return result;
}

}  // namespace

// ---- FCS ----

uint16_t Fcs16(const uint8_t* data, std::size_t n, uint16_t reg) {
    // Each step looks up the table by the low byte of reg xor data, then xors in reg shifted right
    // by 8. Passing the returned reg back in continues over split data.
    for (std::size_t i = 0; i < n; ++i)
        reg = static_cast<uint16_t>(kFcsTable[(reg ^ data[i]) & 0xFF] ^ (reg >> 8));
    return reg;
}

uint16_t Fcs16(std::string_view bytes, uint16_t reg) {
    return Fcs16(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), reg);
}

// ---- Requests ----

std::string StuffFrame(std::string_view frame) {
    std::string out;
    // Reserving the exact stuffed size means the loop never reallocates.
    out.reserve(StuffedSize(frame));
    out.push_back(static_cast<char>(kFrameStart));
    for (char c : frame) {
        const uint8_t b = static_cast<uint8_t>(c);
        // Pairs end in 02, 01 or 00, which are never framing bytes, so 0xFD and 0xFE appear in the
        // output only as delimiters.
        if (b >= kFrameStart) {
            out.push_back(static_cast<char>(kFrameEscape));
            out.push_back(static_cast<char>(0xFF - b));
        } else {
            out.push_back(c);
        }
    }
    out.push_back(static_cast<char>(kFrameEnd));
    return out;
}

std::string EncryptInnerBlock(const TCipherTable& cipher, uint8_t code, std::string_view payload) {
    std::string plain;
    plain.reserve(payload.size() + 2);
    // Only the low 8 bits of the length fit, so a 300-byte payload gets L = 44.
    plain.push_back(static_cast<char>(payload.size() & 0xFF));
    plain.push_back(static_cast<char>(code));
    plain.append(payload);
    // The check is taken over the plain block, so a receiver can only verify it after decrypting.
    const uint16_t check = static_cast<uint16_t>(~Fcs16(plain));

    std::string out;
    out.reserve(plain.size() + 5);
    out.push_back(static_cast<char>(kEncryptedMarker));
    out.push_back('\0');  // algorithm 0, little-endian
    out.push_back('\0');
    out.append(StreamCipher(cipher, plain));
    out.push_back(static_cast<char>(check & 0xFF));
    out.push_back(static_cast<char>(check >> 8));
    return out;
}

std::string BuildRequestFrame(int address, uint8_t sequence, uint8_t code, std::string_view payload,
                              const TCipherTable* cipher) {
    std::string frame;
    // Covers the encrypted layout under two-byte addressing: address 2, sequence 1, marker 1,
    // algorithm 2, L and code 2, check 2, FCS 2.
    frame.reserve(payload.size() + 12);
    AppendAddress(frame, address);
    frame.push_back(static_cast<char>(sequence));
    // An encrypted answer is only recognised under two-byte addressing, so a
    // one-byte-addressed request always goes out plain.
    if (cipher != nullptr && address >= 0) {
        frame.append(EncryptInnerBlock(*cipher, code, payload));
    } else {
        frame.push_back(static_cast<char>(code));
        frame.append(payload);
    }
    // The FCS covers the whole unstuffed frame, address and sequence included.
    AppendFcs(frame);
    return frame;
}

int BuildStuffedRequest(int address, uint8_t sequence, uint8_t code, std::string_view payload,
                        const TCipherTable* cipher, std::string& out) {
    // Cleared first, so every refusal below leaves out empty.
    out.clear();
    if (address == 0 || address > 0xFFFF || address < -0xFF) return qderr_BadAddress;
    const std::string frame = BuildRequestFrame(address, sequence, code, payload, cipher);
    // The limit applies to the stuffed size, start and end bytes included. It is worked out before
    // any stuffing is done.
    if (StuffedSize(frame) > kMaxTxFrame) return qderr_FrameTooLong;
    out = StuffFrame(frame);
    return qderr_OK;
}

// ---- Receiving ----

TAnswerReceiver::TAnswerReceiver(FrameFn onFrame) : onFrame_(std::move(onFrame)) {
    // Reserved once for the largest answer. FrameEnded hands this capacity back after each frame.
    frame_.reserve(kMaxRxFrame);
}

void TAnswerReceiver::SetHandler(FrameFn onFrame) { onFrame_ = std::move(onFrame); }

// FrameEnded checks every later frame against these values, so this must be set before the
// answer's bytes are fed.
void TAnswerReceiver::Expect(int address, uint8_t sequence) {
    address_ = address;
    sequence_ = sequence;
}

void TAnswerReceiver::Reset() {
    state_ = State::Outside;
    frame_.clear();
}

void TAnswerReceiver::FeedBytes(std::string_view bytes) {
    FeedBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void TAnswerReceiver::FeedBytes(const uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t c = data[i];
        // 0xFD restarts the frame from any state, even mid-escape, because stuffing never produces
        // it inside a frame.
        if (c == kFrameStart) {  // a frame in progress (or a preamble) is abandoned
            state_ = State::Inside;
            frame_.clear();
            continue;
        }
        // An 0xFE seen outside a frame falls through and is discarded. After an escape byte it is
        // larger than 0x02, so the frame is dropped.
        if (c == kFrameEnd && state_ == State::Inside) {
            FrameEnded();
            continue;
        }
        // The size is tested before appending, so frame_ never exceeds kMaxRxFrame. Everything up
        // to the next 0xFD is then discarded.
        if (frame_.size() >= kMaxRxFrame) state_ = State::Outside;  // oversize: dropped
        if (state_ == State::Outside) {
            frame_.clear();
            continue;
        }
        if (state_ == State::Escape) {
            if (c > 0x02) {  // not an escape pair: dropped
                state_ = State::Outside;
                frame_.clear();
                continue;
            }
            // FF 02 becomes FD, FF 01 becomes FE, and FF 00 becomes FF.
            c = static_cast<uint8_t>(0xFF - c);
            state_ = State::Inside;
        } else if (c == kFrameEscape) {
            state_ = State::Escape;
            continue;
        }
        frame_.push_back(static_cast<char>(c));
    }
}

// The handler may end the exchange, expect the next one or reset the
// receiver, so it gets a frame of its own rather than a view of frame_.
void TAnswerReceiver::FrameEnded() {
    // The state is set before the handler runs, so bytes fed from inside the handler start outside
    // a frame.
    state_ = State::Outside;
    std::string frame;
    // The swap leaves frame_ empty and lets the handler see the bytes while frame_ is reused.
    frame.swap(frame_);
    const int check = CheckAnswerFrame(frame, address_, sequence_);
    if (onFrame_) onFrame_(check, frame);
    // The larger buffer is given back only if the handler has not started a new frame in frame_.
    // This keeps the reserved capacity across frames.
    if (frame_.empty() && frame_.capacity() < frame.capacity()) {
        frame.clear();
        frame_.swap(frame);
    }
}

int CheckAnswerFrame(std::string_view frame, int address, uint8_t sequence) {
    const std::size_t width = static_cast<std::size_t>(AddressWidth(address));
    // W + 4 is the address, the sequence, the code byte and two FCS bytes.
    if (frame.size() < width + 4) return qderr_RxMinLen;
    // An intact frame, with its trailing FCS included, leaves the register at kFcsGood.
    if (Fcs16(frame) != kFcsGood) return qderr_RxFCS;
    // Under two-byte addressing, a zero in either address byte counts as addressed.
    const bool addressed = width == 1 ? At(frame, 0) == 0 : (At(frame, 0) == 0 || At(frame, 1) == 0);
    if (!addressed) return qderr_RxAddr;
    if (At(frame, width) != sequence) return qderr_RxCmdID;
    return qderr_OK;
}

// ---- Answers ----

TAnswerBuffer::TAnswerBuffer() {
    // Bytes past kAnswerFillSize start at 0, and the first 256 read 0xFF.
    bytes.fill(0);
    std::fill_n(bytes.begin(), kAnswerFillSize, uint8_t{0xFF});
}

void TAnswerBuffer::Assign(std::string_view payload) {
    // The 0xFF fill is redone on every Assign, so the first 256 bytes never show an earlier,
    // longer payload. Bytes beyond 256 keep their old contents where the new payload is shorter.
    std::fill_n(bytes.begin(), kAnswerFillSize, uint8_t{0xFF});
    const std::size_t n = std::min(payload.size(), bytes.size());
    std::copy_n(reinterpret_cast<const uint8_t*>(payload.data()), n, bytes.begin());
    length = static_cast<int>(n);
}

TAnswerResult ProcessAnswerFrame(std::string_view frame, int address, bool isWriteKeysPtr,
                                 const TCipherTable* cipher, const TLogFn& log) {
    TAnswerResult result;
    const std::size_t width = static_cast<std::size_t>(AddressWidth(address));
    if (frame.size() < width + 4) {  // callers check first; never read past the frame
        result.outcome = TAnswerResult::Outcome::EndWithError;
        result.error = qderr_RxMinLen;
        return result;
    }
    // The NACK code byte sits at W+1 and its error code in the byte after. An encrypted answer
    // carries 0x70 at that offset and so is never a NACK.
    if (At(frame, width + 1) == kNackCode && At(frame, width + 2) != kNackNotNack) {
        result.error = At(frame, width + 2);
        // For write_keys_ptr under two-byte addressing, the outcome stays Decode with the NACK
        // code left in error.
        if (width == 1 || !isWriteKeysPtr) {
            result.outcome = TAnswerResult::Outcome::EndWithError;
            return result;
        }
    }
    // The payload runs from W+2 up to the FCS. A minimal W+4 frame yields an empty payload.
    result.answer.Assign(frame.substr(width + 2, frame.size() - width - 4));
    // Under two-byte addressing, offset 3 is where the code byte stands, so the marker replaces
    // it.
    if (width == 2 && At(frame, 3) == kEncryptedMarker)
        return DecryptAnswer(frame, std::move(result), cipher, log);
    return result;
}

}  // namespace qd
