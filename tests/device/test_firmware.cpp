/*
 * Tests firmware loading and transfer. ReadFirmwareSignature reads four bytes at offset 512, and
 * SignatureMatchesFamily pairs a signature with a family number. TFirmwareTransfer sends an image
 * taken from a file path or from header-prefixed Base64 text. Start returns an error code and the
 * first frame, and each later Next yields the next frame until it returns false. Every frame has
 * code 0xE2 and a payload made of a 16-bit little-endian offset and then the block bytes. The
 * fixture gives each test its own temporary folder and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "device/qd_firmware.h"
#include "protocol/qd_errors.h"

using namespace qd;
namespace fs = std::filesystem;

namespace {

class FirmwareFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so concurrent runs and separate
        // tests never share files.
        dir_ = fs::temp_directory_path() /
               ("zp_fw_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Returns the full path, which is then handed to Tags as the transfer source.
    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    // An image of `size` bytes with a signature at 512 (when it fits).
    static std::string Image(std::size_t size, const std::string& signature = "QD_3") {
        // Bytes follow i*7+1, kept to a char, so neighbouring blocks differ and a block sent from
        // the wrong offset shows up. The signature needs 516 bytes (512 + 4), so Image(514) has
        // none.
        std::string image(size, '\0');
        for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<char>(i * 7 + 1);
        if (size >= 516) image.replace(512, 4, signature);
        return image;
    }

    fs::path dir_;
};

// Tag 0 is the block size, and tag 1 is the source: a file path or the firmware text itself.
TQDDataArray Tags(uint64_t blockSize, const std::string& source) {
    TQDDataArray tags(2);
    tags[0].Value = blockSize;
    tags[1].Text = source;
    return tags;
}

// Runs a transfer the way the engine does: Start, then Next after every answer.
struct Upload {
    int error = 0;
    std::string errorLog;
    std::vector<TTransferFrame> frames;
    std::vector<std::pair<uint64_t, uint64_t>> progress;  // after each answer that sent a block

    // On a Start error nothing is recorded as sent. Progress is read only after a Next that
    // produced a frame, so there is always one entry fewer than frames. For example, 32 frames
    // give 31 progress entries.
    static Upload Run(TFirmwareTransfer& t, const TQDDataArray& tags) {
        Upload u;
        TTransferFrame frame;
        u.error = t.Start({}, tags, frame, u.errorLog);
        if (u.error != qderr_OK) return u;
        u.frames.push_back(frame);
        while (t.Next(frame)) {
            u.frames.push_back(frame);
            const TQDDataArray p = t.Progress();
            u.progress.emplace_back(p.at(0).Value, p.at(1).Value);
        }
        return u;
    }
};

uint16_t Offset(const TTransferFrame& f) {
    // Each byte goes through uint8_t before widening, so a char at 0x80 or above cannot
    // sign-extend. For example, bytes 20 03 give 0x0320, which is 800.
    return static_cast<uint16_t>(static_cast<uint8_t>(f.payload[0]) | (static_cast<uint8_t>(f.payload[1]) << 8));
}

}  // namespace

TEST_F(FirmwareFiles, SignatureAtOffset512) {
    // The file bytes "QD_3" read back as the text "QD_8". The remaining three are returned as
    // written.
    const std::pair<std::string, std::string> known[] = {
        {"QD_2", "QD_2"}, {"QD_3", "QD_8"}, {"QD_4", "QD_4"}, {"QD_6", "QD_6"}};
    for (const auto& [bytes, text] : known) {
        const TFirmwareSignature s = ReadFirmwareSignature(Write("fw.bin", Image(1000, bytes)));
        EXPECT_EQ(s.signature, text);
        EXPECT_EQ(s.error, "");
    }
    // These are all rejected: a literal "QD_8" in the file, lowercase, a 514-byte image too short
    // to hold the signature at 512, and an empty file.
    for (const std::string& image : {Image(1000, "QD_8"), Image(1000, "qd_2"), Image(514), std::string()}) {
        const TFirmwareSignature s = ReadFirmwareSignature(Write("other.bin", image));
        EXPECT_EQ(s.signature, "");
        EXPECT_EQ(s.error, "Отсутствует сигнатура QD_2/4/6/8") << image.size();
    }
    // The system's messages when the file cannot be opened or read.
    EXPECT_EQ(ReadFirmwareSignature((dir_ / "missing.bin").string()).error, "No such file or directory");
    EXPECT_EQ(ReadFirmwareSignature(dir_.string()).error, "Is a directory");
}

TEST(FirmwareSignature, FamilyMatch) {
    // Families used: 5 for QD_8, 1 for QD_2, 2 for QD_4 and 4 for QD_6. Family 0, family 3 and
    // negative numbers match nothing.
    EXPECT_TRUE(SignatureMatchesFamily("QD_8", 5));  // VI8 files carry "QD_3"
    EXPECT_FALSE(SignatureMatchesFamily("QD_8", 1));
    EXPECT_TRUE(SignatureMatchesFamily("QD_2", 1));
    EXPECT_TRUE(SignatureMatchesFamily("QD_4", 2));
    EXPECT_TRUE(SignatureMatchesFamily("QD_6", 4));
    EXPECT_FALSE(SignatureMatchesFamily("QD_6", 2));
    for (int family : {0, 3, -2}) EXPECT_FALSE(SignatureMatchesFamily("QD_2", family));
}

TEST_F(FirmwareFiles, ThousandBytesGoOutAs32Blocks) {
    const std::string image = Image(1000);
    TFirmwareTransfer transfer;
    const Upload u = Upload::Run(transfer, Tags(32, Write("fw.bin", image)));
    ASSERT_EQ(u.error, qderr_OK);
    ASSERT_EQ(u.frames.size(), 32u);
    for (std::size_t i = 0; i < u.frames.size(); ++i) {
        const TTransferFrame& f = u.frames[i];
        // 31 full blocks cover 992 bytes, which leaves 1000 - 992 = 8 bytes for block 32.
        const std::size_t n = i < 31 ? 32 : 8;
        EXPECT_EQ(f.code, 0xE2);
        ASSERT_EQ(f.payload.size(), 2 + n) << i;
        EXPECT_EQ(Offset(f), i * 32);
        EXPECT_EQ(f.payload.substr(2), image.substr(i * 32, n));
    }
    // Progress after the answers to blocks 1 and 31; block 32's answer finds nothing left.
    ASSERT_EQ(u.progress.size(), 31u);
    // Progress counts the bytes sent, including the block Next has just produced. After the first
    // answer, block 2 goes out, so the count is 64 of 1000.
    EXPECT_EQ(u.progress.front(), std::make_pair(uint64_t{64}, uint64_t{1000}));
    EXPECT_EQ(u.progress.back(), std::make_pair(uint64_t{1000}, uint64_t{1000}));
    TTransferFrame none;
    // Once the image is finished, further calls to Next keep returning false.
    EXPECT_FALSE(transfer.Next(none));
}

TEST_F(FirmwareFiles, FirmwareTextIsBase64AfterTheHeader) {
    // "QDx_FW_UUE_v1:\r\n" then Base64 broken over lines: the bytes 00 01 02 .. 09.
    const std::string text = std::string(kFirmwareTextHeader) + "AAECAwQF\r\nBgcICQ==\r\n";
    EXPECT_TRUE(IsFirmwareText(text));
    // A path that only contains the header's name is not firmware text. Only text that begins with
    // the header counts.
    EXPECT_FALSE(IsFirmwareText("/tmp/QDx_FW_UUE_v1.bin"));
    TFirmwareTransfer transfer;
    const Upload u = Upload::Run(transfer, Tags(4, text));
    ASSERT_EQ(u.error, qderr_OK);
    ASSERT_EQ(u.frames.size(), 3u);
    EXPECT_EQ(u.frames[0].payload, std::string("\x00\x00\x00\x01\x02\x03", 6));
    EXPECT_EQ(u.frames[2].payload, std::string("\x08\x00\x08\x09", 4));
}

TEST_F(FirmwareFiles, SourcesThatCannotBeSent) {
    std::vector<std::string> searchLog;
    TFirmwareTransfer transfer([&](const std::string& line) { searchLog.push_back(line); });

    // Unreadable file: 1201 with the system's message for the debug log.
    const std::string missing = (dir_ / "missing.bin").string();
    // A source that cannot be opened gives qderr_FileOpen, and errorLog holds "QD_FWWrite: "
    // followed by the system's message.
    Upload u = Upload::Run(transfer, Tags(32, missing));
    EXPECT_EQ(u.error, qderr_FileOpen);
    EXPECT_EQ(u.errorLog, "QD_FWWrite: No such file or directory");
    u = Upload::Run(transfer, Tags(32, dir_.string()));
    EXPECT_EQ(u.error, qderr_FileOpen);
    EXPECT_EQ(u.errorLog, "QD_FWWrite: Is a directory");

    // Empty images end at once, with the search-log line naming the source.
    const std::string empty = Write("empty.bin", "");
    u = Upload::Run(transfer, Tags(32, empty));
    EXPECT_EQ(u.error, qderr_FileRead);
    EXPECT_TRUE(u.frames.empty());
    // Text holding only blank lines after the header counts as empty, just like a zero-byte file.
    const std::string emptyText = std::string(kFirmwareTextHeader) + "\r\n \r\n";
    u = Upload::Run(transfer, Tags(32, emptyText));
    EXPECT_EQ(u.error, qderr_FileRead);
    EXPECT_EQ(searchLog, (std::vector<std::string>{"Пустой файл \"" + empty + "\"",
                                                    "Пустой файл \"" + emptyText + "\""}));

    // More than 64 KiB would wrap the 16-bit block offsets: refused before anything is sent.
    u = Upload::Run(transfer, Tags(32, Write("big.bin", Image(65537))));
    EXPECT_EQ(u.error, qderr_FileRead);
    EXPECT_TRUE(u.frames.empty());
    EXPECT_NE(u.errorLog.find("65536"), std::string::npos) << u.errorLog;
    EXPECT_EQ(searchLog.size(), 2u);
}

TEST_F(FirmwareFiles, A64KiBImageEndsAtTheLastOffset) {
    TFirmwareTransfer transfer;
    const Upload u = Upload::Run(transfer, Tags(32, Write("full.bin", Image(65536))));
    ASSERT_EQ(u.error, qderr_OK);
    // 2048 blocks of 32 bytes make 65536. The last offset, 65536 - 32 = 65504, still fits in 16
    // bits.
    ASSERT_EQ(u.frames.size(), 2048u);
    EXPECT_EQ(Offset(u.frames.back()), 65504);
    EXPECT_EQ(u.progress.back(), std::make_pair(uint64_t{65536}, uint64_t{65536}));
}

TEST_F(FirmwareFiles, ZeroBlockSizeMeansTheStandard32AndStopForgetsTheRest) {
    TFirmwareTransfer transfer;
    TTransferFrame first;
    std::string log;
    ASSERT_EQ(transfer.Start({}, Tags(0, Write("fw.bin", Image(100))), first, log), qderr_OK);
    // 34 is the 2 offset bytes plus the standard 32-byte block.
    EXPECT_EQ(first.payload.size(), 34u);
    transfer.Stop();
    TTransferFrame next;
    // After Stop, Next returns false even though 68 of the 100 bytes were never sent.
    EXPECT_FALSE(transfer.Next(next));
}
