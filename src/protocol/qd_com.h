// Frames on the wire: FCS, byte stuffing, the receiver that cuts frames out of
// a byte stream, the answer checks, NACKs and the encrypted inner block.
//
// Nothing here keeps module-wide state: the sequence byte, the transmit
// buffer and the receiver belong to whoever runs the exchanges (the engine,
// the simulator, the command-line tool).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qd {

// ---- Constants of the frame layer -------------------------------------------------

constexpr uint8_t kFrameStart = 0xFD;
constexpr uint8_t kFrameEnd = 0xFE;
constexpr uint8_t kFrameEscape = 0xFF;
constexpr uint8_t kNackCode = 0x2A;       // '*'
constexpr uint8_t kNackNotNack = 0x55;    // '*' followed by 0x55 is data
constexpr uint8_t kEncryptedMarker = 0x70;  // 'p'
constexpr uint16_t kFcsInit = 0xFFFF;
constexpr uint16_t kFcsGood = 0xF0B8;
constexpr std::size_t kMaxTxFrame = 1040;  // stuffed request, start and end bytes included
constexpr std::size_t kMaxRxFrame = 1025;  // unstuffed answer
constexpr std::size_t kAnswerBufferSize = 1024;
constexpr std::size_t kAnswerFillSize = 256;  // read 0xFF beyond a short payload

// Address width: two bytes (high first) for address >= 0, one byte (-address) below 0.
constexpr int AddressWidth(int address) { return address >= 0 ? 2 : 1; }

// ---- FCS (RFC 1662, table-driven) --------------------------------------------------

// The register after running over the bytes (not complemented).
uint16_t Fcs16(const uint8_t* data, std::size_t n, uint16_t reg = kFcsInit);
uint16_t Fcs16(std::string_view bytes, uint16_t reg = kFcsInit);

// ---- Encryption of the inner block ------------------------------------------------

using TCipherTable = std::array<uint8_t, 64>;  // a permutation of 0..63

// Reads 128 hexadecimal digits; nothing when the text is not a permutation of 0..63.
std::optional<TCipherTable> ParseCipherTable(std::string_view hex128);

// The 64-entry RC4 output stage, state reloaded from the table for every call.
// Encryption and decryption are the same operation.
std::string StreamCipher(const TCipherTable& table, std::string_view block);

// ---- Requests ------------------------------------------------------------------------

// 0xFD, every byte stuffed (FD -> FF 02, FE -> FF 01, FF -> FF 00), 0xFE.
std::string StuffFrame(std::string_view frame);

// The encrypted inner part of a frame: 0x70, algorithm 00 00, the block
// (L = payload length low 8 bits, code, payload) through StreamCipher, then the
// block check (complemented Fcs16 of the plain block, low byte first). The same
// layout serves requests and answers (an answer's L is its payload length m).
std::string EncryptInnerBlock(const TCipherTable& cipher, uint8_t code, std::string_view payload);

// The unstuffed request: address, sequence, then code and payload (or, with a
// cipher table, EncryptInnerBlock), then the FCS low byte first.
// Encryption needs two-byte addressing: an encrypted answer is recognised by
// its marker at frame offset 3, which under one-byte addressing is the first
// payload byte of a plain answer. With a negative address the cipher is
// ignored and the plain frame is built.
std::string BuildRequestFrame(int address, uint8_t sequence, uint8_t code,
                              std::string_view payload, const TCipherTable* cipher = nullptr);

// Builds and stuffs a request. Returns qderr_OK; qderr_BadAddress (address 0,
// above 0xFFFF or below -255, which would not fit the address field) or
// qderr_FrameTooLong (the stuffed frame would not fit kMaxTxFrame), leaving
// `out` empty on refusal.
int BuildStuffedRequest(int address, uint8_t sequence, uint8_t code, std::string_view payload,
                        const TCipherTable* cipher, std::string& out);

// ---- Receiving -----------------------------------------------------------------------

// The receiver state machine. Each frame ended by 0xFE is checked against the
// expected address width and sequence byte and handed to the callback with
// the check result (0 or 3001..3004). Frames cut off by a new 0xFD (an IP
// controller's preamble, line noise), escape errors and oversize frames are
// dropped silently.
class TAnswerReceiver {
public:
    using FrameFn = std::function<void(int check, std::string_view frame)>;

    explicit TAnswerReceiver(FrameFn onFrame = {});
    void SetHandler(FrameFn onFrame);

    // The address of the exchange and the sequence byte of the last frame built.
    void Expect(int address, uint8_t sequence);

    void FeedBytes(const uint8_t* data, std::size_t n);
    void FeedBytes(std::string_view bytes);
    void Reset();  // back to "outside a frame"

private:
    enum class State { Outside, Inside, Escape };
    void FrameEnded();

    FrameFn onFrame_;
    State state_ = State::Outside;
    std::string frame_;
    int address_ = 1;
    uint8_t sequence_ = 0;
};

// Checks of a complete unstuffed answer frame, in order: length >= W + 4 (3001),
// FCS (3002), an address field holding zero (3003), the sequence byte (3004).
int CheckAnswerFrame(std::string_view frame, int address, uint8_t sequence);

// ---- Answers -------------------------------------------------------------------------

// The answer buffer handed to the decoders: 1024 bytes whose first 256 read
// 0xFF wherever the payload does not reach.
struct TAnswerBuffer {
    std::array<uint8_t, kAnswerBufferSize> bytes;
    int length = 0;  // payload length m

    TAnswerBuffer();
    void Assign(std::string_view payload);  // fills, then copies (cut at 1024)
    std::string Payload() const { return std::string(reinterpret_cast<const char*>(bytes.data()), length); }
};

// What the engine needs to know about one checked answer frame.
struct TAnswerResult {
    enum class Outcome {
        Decode,          // decode the buffer (error may hold a NACK code for write_keys_ptr)
        EndWithError,    // NACK: end the exchange now, no values, `error` set
        EndWithoutValues // encrypted answer that cannot be read: end with no values, error 0
    };
    Outcome outcome = Outcome::Decode;
    int error = 0;
    bool encrypted = false;
    TAnswerBuffer answer;
};

using TLogFn = std::function<void(const std::string&)>;

// Processes a frame that passed CheckAnswerFrame: NACK detection (0x2A not
// followed by 0x55; for write_keys_ptr under two-byte addressing the payload
// is still decoded with the NACK code kept), payload copy into the answer
// buffer, and decryption when the marker 0x70 stands at offset 3 under
// two-byte addressing (whether or not requests are encrypted). Problems of
// the encrypted block go to `log`: an unknown algorithm, a frame too short,
// or no cipher table end without values; a block check mismatch and an inner
// length beyond the block (cut to what the block holds) are logged and the
// answer is decoded all the same.
TAnswerResult ProcessAnswerFrame(std::string_view frame, int address, bool isWriteKeysPtr,
                                 const TCipherTable* cipher, const TLogFn& log);

}  // namespace qd
