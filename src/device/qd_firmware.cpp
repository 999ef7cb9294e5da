/*
 * Loads a firmware image from a file or from a Base64 firmware text, reads its four-byte model
 * signature at offset 512, and sends the image to the controller in blocks. LoadFirmwareImage is
 * the common gate: the text header decides the source kind, and truncated texts, oversize images
 * and empty images are refused before anything is sent. TFirmwareTransfer calls it from
 * StartFirmwareTransfer, which resets the position, fixes the block size and fills the first
 * frame. Next then repeats SendFirmwareBlock until the position reaches the image size, and Stop
 * discards the image. Progress reads the same two fields, position and image size.
 */
#include "device/qd_firmware.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "device/qd_fmt.h"
#include "protocol/qd_errors.h"

namespace qd {

namespace {

// The unique_ptr calls this only for a non-null handle, so every early return in the readers
// closes an opened file and never passes null to fclose.
struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

std::string SystemMessage(int error) { return std::strerror(error); }

}  // namespace

namespace {

// "QD_3" is stored as "QD_8", so SignatureMatchesFamily's family 5 accepts those files. Any other
// text, including one shorter than four bytes, fills only the error, which keeps exactly one field
// non-empty.
TFirmwareSignature SignatureOf(std::string_view s) {
    TFirmwareSignature result;
    if (s == "QD_2") result.signature = "QD_2";
    else if (s == "QD_3") result.signature = "QD_8";  // the VI8 family's files
    else if (s == "QD_4") result.signature = "QD_4";
    else if (s == "QD_6") result.signature = "QD_6";
    else result.error = kNoSignatureText;
    return result;
}

// '=' padding is counted too, so a complete padded group still adds up to a multiple of four; line
// breaks and any other characters are not counted.
bool IsBase64Symbol(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

}  // namespace

// An image of exactly 512 bytes gives an empty view, and one of 513 to 515 bytes gives fewer than
// four bytes; both end as the no-signature error.
TFirmwareSignature ImageSignature(std::string_view image) {
    return SignatureOf(image.size() >= kFirmwareSignatureOffset
                           ? image.substr(kFirmwareSignatureOffset, 4)
                           : std::string_view());
}

// Example: "QUJD" has 4 symbols and is complete; "QUJDRA" has 6, and 6 % 4 = 2 marks it as cut
// short. A text with no symbols counts 0 and passes.
bool FirmwareTextComplete(std::string_view text) {
    if (text.starts_with(kFirmwareTextHeader)) text.remove_prefix(kFirmwareTextHeader.size());
    std::size_t symbols = 0;
    for (char c : text)
        if (IsBase64Symbol(c)) ++symbols;
    return symbols % 4 == 0;
}

// errno is cleared first so a stale value is never reported. A file too short to reach offset 512
// reads 0 bytes, and so does a failed seek unless the stream's error flag is set; either way the
// result is the no-signature error, not a system message.
TFirmwareSignature ReadFirmwareSignature(const std::string& fileName) {
    TFirmwareSignature result;
    errno = 0;
    TFile file(std::fopen(fileName.c_str(), "rb"));
    if (!file) {
        result.error = SystemMessage(errno != 0 ? errno : ENOENT);
        return result;
    }
    char sig[4] = {};
    std::size_t got = 0;
    if (std::fseek(file.get(), static_cast<long>(kFirmwareSignatureOffset), SEEK_SET) == 0)
        got = std::fread(sig, 1, sizeof sig, file.get());
    if (std::ferror(file.get())) {
        result.error = SystemMessage(errno != 0 ? errno : EIO);
        return result;
    }
    return SignatureOf(std::string_view(sig, got));
}

// The family numbers are the cap_Family values of ModelCapsFor, so -2 and 0 match nothing.
bool SignatureMatchesFamily(std::string_view signature, int family) {
    switch (family) {
        case 1: return signature == "QD_2";
        case 2: return signature == "QD_4";
        case 4: return signature == "QD_6";
        case 5: return signature == "QD_8";
        default: return false;
    }
}

bool IsFirmwareText(std::string_view source) { return source.starts_with(kFirmwareTextHeader); }

std::string EmptyFirmwareText(std::string_view source) {
    return "Пустой файл \"" + std::string(source) + "\"";
}

// The image is cleared first, and every failing return leaves it empty, so a caller never sees
// part of an image.
int LoadFirmwareImage(std::string_view source, std::string& image, std::string& errorLog, bool* empty) {
    image.clear();
    if (empty) *empty = false;
    if (IsFirmwareText(source)) {
        if (!FirmwareTextComplete(source)) {
            // A clipboard copy cut short: its last bytes would be lost.
            errorLog = "QD_FWWrite: текст прошивки неполный (последняя группа обрезана)";
            return qderr_FileOpen;
        }
        image = Base64DecodeText(source.substr(kFirmwareTextHeader.size()));
    } else {
        errno = 0;
        const std::string name(source);
        TFile file(std::fopen(name.c_str(), "rb"));
        if (!file) {
            errorLog = "QD_FWWrite: " + SystemMessage(errno != 0 ? errno : ENOENT);
            return qderr_FileOpen;
        }
        // One byte more than fits tells an oversize image from a full one.
        image.resize(kFirmwareImageMax + 1);
        const std::size_t got = std::fread(image.data(), 1, image.size(), file.get());
        if (std::ferror(file.get())) {
            image.clear();
            errorLog = "QD_FWWrite: " + SystemMessage(errno != 0 ? errno : EIO);
            return qderr_FileOpen;
        }
        image.resize(got);
    }
    if (image.size() > kFirmwareImageMax) {
        // The error names the file, but only the phrase "текст прошивки" for a text, so the whole
        // Base64 is not copied into the log.
        const bool text = IsFirmwareText(source);
        image.clear();
        errorLog = Fmt("QD_FWWrite: образ прошивки больше %zu байт (%s)", kFirmwareImageMax,
                       text ? "текст прошивки" : std::string(source).c_str());
        return qderr_FileRead;
    }
    // Reached by an empty file or by a header with no Base64 after it; `*empty` lets the caller
    // add its own search-log line.
    if (image.empty()) {
        if (empty) *empty = true;
        errorLog = "QD_FWWrite: " + EmptyFirmwareText(source);
        return qderr_FileRead;
    }
    return qderr_OK;
}

// ---- The upload ---------------------------------------------------------------------

TFirmwareTransfer::TFirmwareTransfer(TLogFn searchLog) : searchLog_(std::move(searchLog)) {}

// The first array is not used. The block size is clamped to UINT32_MAX so a large 64-bit value
// cannot wrap to a small one. Missing tags give block size 0 and an empty source, which is taken
// as a file name that fopen cannot open.
int TFirmwareTransfer::Start(const TQDDataArray&, const TQDDataArray& tags, TTransferFrame& first,
                             std::string& errorLog) {
    const uint64_t blockSize = tags.size() > 0 ? tags[0].Value : 0;
    const std::string_view source = tags.size() > 1 ? std::string_view(tags[1].Text) : std::string_view();
    return StartFirmwareTransfer(source, static_cast<uint32_t>(std::min<uint64_t>(blockSize, UINT32_MAX)),
                                 first, errorLog);
}

int TFirmwareTransfer::StartFirmwareTransfer(std::string_view source, uint32_t blockSize,
                                             TTransferFrame& first, std::string& errorLog) {
    // The position is reset before loading, so Progress reads 0 even when loading fails.
    position_ = 0;
    bool empty = false;
    const int error = LoadFirmwareImage(source, image_, errorLog, &empty);
    if (error != qderr_OK) {
        if (empty && searchLog_) searchLog_(EmptyFirmwareText(source));
        image_.clear();
        return error;
    }
    // A block size of 0 would never advance the position.
    blockSize_ = blockSize != 0 ? blockSize : kFirmwareBlockSize;
    // The result is not checked: a successful load guarantees a non-empty image, so the first
    // frame is always filled.
    SendFirmwareBlock(first);
    return qderr_OK;
}

// Example: a 100-byte image with blocks of 32 gives frames at offsets 0, 32, 64 and 96 carrying
// 32, 32, 32 and 4 bytes; offset 96 is sent as 0x60 0x00, and a fifth call returns false. Every
// offset sent is below the image size, at most 65536, so it fits the two bytes.
bool TFirmwareTransfer::SendFirmwareBlock(TTransferFrame& frame) {
    if (position_ >= image_.size()) return false;
    const std::size_t n = std::min(image_.size() - position_, blockSize_);
    frame.code = kFirmwareBlockCode;
    frame.payload.clear();
    frame.payload += static_cast<char>(position_ & 0xFF);
    frame.payload += static_cast<char>((position_ >> 8) & 0xFF);
    frame.payload.append(image_, position_, n);
    position_ += n;
    return true;
}

bool TFirmwareTransfer::Next(TTransferFrame& next) { return SendFirmwareBlock(next); }

// Item 0 is the bytes already sent, item 1 the image size; both are 0 after Stop.
TQDDataArray TFirmwareTransfer::Progress() const {
    TQDDataArray values(2);
    values[0].Value = position_;
    values[1].Value = image_.size();
    return values;
}

// With the image empty, the next Next returns false at once.
void TFirmwareTransfer::Stop() {
    image_.clear();
    position_ = 0;
}

}  // namespace qd
