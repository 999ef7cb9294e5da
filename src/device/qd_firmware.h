// Firmware images: the two containers (a ".bin" file, or the clipboard's
// firmware text), the model signature check, and the upload run by fw_write.
//
// The upload sends the image in blocks, one frame per block with command code
// 0xE2 and the payload: block offset (16-bit little-endian), block bytes.
// Offsets are 16 bits wide, so an image may not exceed 64 KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/qd_com.h"
#include "protocol/qd_transfer.h"

namespace qd {

constexpr std::size_t kFirmwareImageMax = 65536;
constexpr std::size_t kFirmwareSignatureOffset = 512;
constexpr uint8_t kFirmwareBlockCode = 0xE2;
constexpr uint32_t kFirmwareBlockSize = 32;  // the block size fw_prepare passes on

// The header line that starts a firmware text; Base64 of the image follows.
inline constexpr std::string_view kFirmwareTextHeader = "QDx_FW_UUE_v1:\r\n";

inline constexpr std::string_view kNoSignatureText = "Отсутствует сигнатура QD_2/4/6/8";

// Exactly one of the two is non-empty.
struct TFirmwareSignature {
    std::string signature;  // "QD_2", "QD_8" (from "QD_3"), "QD_4" or "QD_6"
    std::string error;      // kNoSignatureText, or the system's message
};
TFirmwareSignature ReadFirmwareSignature(const std::string& fileName);

// The signature of an image already loaded (a firmware text decoded).
TFirmwareSignature ImageSignature(std::string_view image);

// Whether the Base64 of a firmware text (header optional) ends on a whole
// group of four symbols: a text cut short is refused by LoadFirmwareImage.
bool FirmwareTextComplete(std::string_view text);

// Does a signature fit a controller family (capability cap_Family)? 1 needs "QD_2",
// 2 "QD_4", 4 "QD_6", 5 "QD_8"; other families match nothing.
bool SignatureMatchesFamily(std::string_view signature, int family);

// A firmware source is a firmware text when it starts with the header,
// otherwise a file name.
bool IsFirmwareText(std::string_view source);

// The search-log line for an image without bytes: "Пустой файл "<source>"".
std::string EmptyFirmwareText(std::string_view source);

// Loads the image of a source. Returns 0, or an error code with a debug-log
// line in `errorLog`:
//   qderr_FileOpen (1201)  the file cannot be opened or read: "QD_FWWrite: " + the system's message;
//                          a firmware text whose last group is cut short
//   qderr_FileRead (1202)  the image is larger than 64 KiB, or empty (`*empty` set)
int LoadFirmwareImage(std::string_view source, std::string& image, std::string& errorLog,
                      bool* empty = nullptr);

// The fw_write upload. Tags: [0] Value = block size, [1] Text = the source.
class TFirmwareTransfer : public IMultiFrameTransfer {
public:
    // `searchLog` receives the empty-image line (the window's search log).
    explicit TFirmwareTransfer(TLogFn searchLog = {});

    int Start(const TQDDataArray& args, const TQDDataArray& tags, TTransferFrame& first,
              std::string& errorLog) override;
    bool Next(TTransferFrame& next) override;
    TQDDataArray Progress() const override;  // [position, size]
    void Stop() override;

    // Loads the source and gives the first block. A missing or zero block
    // size means the standard 32 bytes.
    int StartFirmwareTransfer(std::string_view source, uint32_t blockSize, TTransferFrame& first,
                              std::string& errorLog);
    // The next block; false when the whole image has been sent.
    bool SendFirmwareBlock(TTransferFrame& frame);

    std::size_t Position() const { return position_; }
    std::size_t Size() const { return image_.size(); }

private:
    TLogFn searchLog_;
    std::string image_;
    std::size_t position_ = 0;
    std::size_t blockSize_ = kFirmwareBlockSize;
};

}  // namespace qd
