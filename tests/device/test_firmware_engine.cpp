// The firmware upload in the query engine's fw_write slot, against a fake
// channel: what goes on the wire and what the window is told.
#include <gtest/gtest.h>

#include <memory>

#include "device/qd_firmware.h"
#include "protocol/fake_channel.h"
#include "protocol/qd_engine.h"
#include "protocol/qd_errors.h"

using namespace qd;
using namespace qd::test;

namespace {

// Fixture around an engine with a fake clock and fake channel; each completion the engine reports
// goes into notes, debug lines into debug, and the firmware transfer's search-log lines into
// search.
class FirmwareUpload : public ::testing::Test {
protected:
    FirmwareUpload() : engine(clock, [this](const TQueryDone& d) { notes.push_back(d); }) {
        // The channel is attached and marked open before any query, so the first block reaches the
        // wire during Submit itself.
        engine.SetChannel(&channel);
        channel.open = true;
        engine.SetDebugLog([this](const std::string& line) { debug.push_back(line); });
        engine.SetFirmwareTransfer(std::make_shared<TFirmwareTransfer>(
            [this](const std::string& line) { search.push_back(line); }));
        engine.SetAddress("0001");
    }

    // Tag 0 carries the block size and tag 1 the source, which is either firmware text built by
    // Text or a file path.
    void Submit(const std::string& source) {
        TQDDataArray tags(2);
        tags[0].Value = kFirmwareBlockSize;
        tags[1].Text = source;
        engine.SubmitQuery("fw_write", 2, {}, tags);
    }
    // Answers the last written frame with code 0xE2 and no payload, then one poll step lets the
    // engine send the next block or finish.
    void AnswerBlock() {
        channel.AnswerLast("", 0xE2);
        engine.PollStep();
    }

    TFakeClock clock;
    TFakeChannel channel;
    TQDEngine engine;
    std::vector<TQueryDone> notes;
    std::vector<std::string> debug, search;
};

// Puts kFirmwareTextHeader first; a lone trailing byte gets two '=' pads and two trailing bytes
// get one; a CRLF follows every 57 input bytes (at i = 54, 111, ...), which is every 76
// characters.
std::string Text(const std::string& image) {
    // Base64 by hand for the test: three bytes to four characters.
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out(kFirmwareTextHeader);
    for (std::size_t i = 0; i < image.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(image[i]) << 16;
        if (i + 1 < image.size()) v |= static_cast<uint8_t>(image[i + 1]) << 8;
        if (i + 2 < image.size()) v |= static_cast<uint8_t>(image[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < image.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < image.size() ? kAlphabet[v & 63] : '=';
        if (i % 57 == 54) out += "\r\n";
    }
    return out;
}

}  // namespace

// Bytes cycle through 0..250; 1000 bytes make 31 full 32-byte blocks plus one of 8 bytes at offset
// 992, and each frame puts a two-byte little-endian offset before its data.
TEST_F(FirmwareUpload, ThousandBytesThroughTheEngine) {
    std::string image(1000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i % 251);
    Submit(Text(image));

    for (int block = 1; block <= 32; ++block) {
        ASSERT_EQ(channel.written.size(), static_cast<std::size_t>(block));
        const TWrittenFrame& f = channel.written.back();
        EXPECT_EQ(f.Code(), 0xE2);
        const std::size_t offset = static_cast<std::size_t>(block - 1) * 32;
        EXPECT_EQ(f.Payload(), LittleEndianBytes(offset, 2) + image.substr(offset, 32));
        AnswerBlock();
    }
    ASSERT_EQ(notes.size(), 32u);
    // Reads the first two answer values of a note, checked as sent and total: after the first
    // answer the second block is already out, so 64 of 1000; after the 31st answer the last 8
    // bytes bring it to 1000.
    const auto progress = [&](std::size_t i) {
        return std::make_pair(notes[i].Answer.at(0).Value, notes[i].Answer.at(1).Value);
    };
    EXPECT_EQ(progress(0), std::make_pair(uint64_t{64}, uint64_t{1000}));
    EXPECT_EQ(progress(30), std::make_pair(uint64_t{1000}, uint64_t{1000}));
    EXPECT_TRUE(notes[31].Answer.empty());  // the answer to the last block: complete
    EXPECT_EQ(notes[31].ErrorCode, qderr_OK);
    EXPECT_FALSE(engine.IsBusy());
}

// A header with no data fails as a file read and logs EmptyFirmwareText; a missing path fails as a
// file open and puts the system error in the debug log; neither writes a frame.
TEST_F(FirmwareUpload, EmptyAndUnreadableSourcesEndTheExchangeAtOnce) {
    Submit(std::string(kFirmwareTextHeader));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].Done);
    EXPECT_EQ(notes[0].ErrorCode, qderr_FileRead);
    EXPECT_EQ(search, std::vector<std::string>{EmptyFirmwareText(kFirmwareTextHeader)});

    Submit("/nonexistent/fw.bin");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].ErrorCode, qderr_FileOpen);
    ASSERT_FALSE(debug.empty());
    EXPECT_EQ(debug.back(), "QD_FWWrite: No such file or directory");

    EXPECT_TRUE(channel.written.empty());
    EXPECT_FALSE(engine.IsBusy());
}
