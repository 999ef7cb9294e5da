// Firmware upload: contiguous blocks, the model signature, the restart.
#include "sim_test_util.h"

namespace qd::sim::test {
namespace {

// Builds a test image whose byte i is the low byte of i * 7, then writes the signature over the
// four bytes at offset 512. The size must be at least 512, or std::string::replace throws
// std::out_of_range.
std::string Image(std::size_t size, std::string_view signature) {
    std::string image(size, '\0');
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<char>(i * 7);
    image.replace(512, 4, signature);
    return image;
}

// Sends the image in 32-byte blocks, each led by its offset as two little-endian bytes. A
// 1000-byte image goes at offsets 0, 32, ..., 992, which makes 32 blocks, and the last one carries
// 8 bytes. The result is the number of blocks, or -1 at the first refused block.
int SendImage(TSimController& c, const std::string& image, uint64_t now = 1000) {
    int blocks = 0;
    for (std::size_t at = 0; at < image.size(); at += 32, ++blocks) {
        std::string payload;
        payload.push_back(static_cast<char>(at & 0xFF));
        payload.push_back(static_cast<char>(at >> 8));
        payload += image.substr(at, 32);
        if (Send(c, 1, "fw_write", payload, now).error != 0) return -1;
    }
    return blocks;
}

TEST(SimFirmware, ImageOf1000BytesIn32BlocksIsAcceptedAndRestartsTheController) {
    TSimController c(Config(TModelKind::Vi8));
    const uint32_t oldBuild = c.BuildTime();
    EXPECT_EQ(Ask(c, "fw_prepare").error, 0);
    // 1000 / 32 rounds up to 32 blocks, so the short last block is accepted as well.
    EXPECT_EQ(SendImage(c, Image(1000, "QD_3")), 32);
    EXPECT_EQ(Ask(c, "fw_update", {0}, 60000).error, 0);
    // A changed build time after fw_update shows that the controller restarted with the new image.
    EXPECT_NE(c.BuildTime(), oldBuild);
    // The newest event sits at Write() - 1, and byte 4 of it is checked.
    const auto last = c.Events().At(c.Events().Write() - 1);
    EXPECT_EQ((*last)[4], 0x20);  // power on
    auto id = Ask(c, "get_fw_id", {}, 60000);
    ASSERT_EQ(id.values.size(), 9u);
    // The build time reported by get_fw_id matches the one the controller now holds.
    EXPECT_EQ(id.values[2].Value, c.BuildTime());
    EXPECT_EQ(id.values[7].Value, 0x241Fu);
}

TEST(SimFirmware, WrongSignatureGapsAndMissingPrepareAreRefused) {
    TSimController c(Config(TModelKind::Qd6));
    // A write before fw_prepare is refused with 3, even though its offset of 0 would start a valid
    // sequence.
    EXPECT_EQ(Send(c, 1, "fw_write", std::string("\x00\x00\x01", 3)).error, 3);  // no fw_prepare
    Ask(c, "fw_prepare");
    EXPECT_EQ(SendImage(c, Image(1000, "QD_3")), 32);
    EXPECT_EQ(Ask(c, "fw_update", {0}).error, 3);  // a VI8 image on a QD6

    Ask(c, "fw_prepare");
    EXPECT_EQ(Send(c, 1, "fw_write", std::string("\x00\x00", 2) + std::string(32, 'a')).error, 0);
    // Offset 0x40 skips the block at 0x20, so it is refused. A repeat of offset 0 is accepted, and
    // 0x20 then continues the sequence.
    EXPECT_EQ(Send(c, 1, "fw_write", std::string("\x40\x00", 2) + std::string(32, 'b')).error, 3);  // gap
    EXPECT_EQ(Send(c, 1, "fw_write", std::string("\x00\x00", 2) + std::string(32, 'a')).error, 0);  // repeat
    EXPECT_EQ(Send(c, 1, "fw_write", std::string("\x20\x00", 2) + std::string(32, 'b')).error, 0);

    TSimController alarm(Config(TModelKind::AlarmOnly));
    // An alarm-only controller refuses fw_prepare itself, with code 2.
    EXPECT_EQ(Ask(alarm, "fw_prepare").error, 2);
}

}  // namespace
}  // namespace qd::sim::test
