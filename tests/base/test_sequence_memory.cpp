// The sequence byte kept between command-line runs: a run never starts on
// the byte the last run on its channel ended with, and a bad or unwritable
// file never stops a run.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/sequence_memory.h"

namespace {

namespace fs = std::filesystem;
using namespace qd;

TEST(SequenceMemory, ARunNeverStartsOnTheLastRunsByteAndTheFileSurvivesAbuse) {
    // Every drawn byte: the first frame (start + 1) never repeats the last byte.
    for (int last = 0; last < 256; ++last)
        for (int drawn = 0; drawn < 256; ++drawn)
            ASSERT_NE(static_cast<uint8_t>(StartAvoiding(static_cast<uint8_t>(drawn), static_cast<uint8_t>(last)) + 1),
                      last);
    EXPECT_EQ(StartAvoiding(0x41, std::nullopt), 0x41);
    EXPECT_EQ(StartAvoiding(0x41, 0x10), 0x41);

    std::string tmpl = (fs::temp_directory_path() / "zp_seq_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    const std::string file = (dir / "seq").string();
    std::string error;
    EXPECT_EQ(LastSequence(file, "udp 127.0.0.1:10235"), std::nullopt);  // no file yet
    ASSERT_TRUE(RememberSequence(file, "udp 127.0.0.1:10235", 0x7F, error)) << error;
    ASSERT_TRUE(RememberSequence(file, "serial /dev/ttyUSB0", 0x00, error)) << error;
    ASSERT_TRUE(RememberSequence(file, "udp 127.0.0.1:10235", 0xFF, error)) << error;
    EXPECT_EQ(LastSequence(file, "udp 127.0.0.1:10235"), 0xFF);
    EXPECT_EQ(LastSequence(file, "serial /dev/ttyUSB0"), 0x00);
    EXPECT_EQ(LastSequence(file, "udp 127.0.0.1:10236"), std::nullopt);

    // Garbage around a good line: the good line is read, the rest is dropped at the next write.
    std::ofstream(file, std::ios::binary) << "junk\n\t7F\nudp a:1\tZZ\nudp a:1\t1\n\xff\xfe\nudp b:2\t3c\n";
    EXPECT_EQ(LastSequence(file, "udp a:1"), std::nullopt);
    EXPECT_EQ(LastSequence(file, "udp b:2"), 0x3C);
    ASSERT_TRUE(RememberSequence(file, "with\ttab", 0x01, error)) << error;
    EXPECT_EQ(LastSequence(file, "with\ttab"), 0x01);
    EXPECT_EQ(LastSequence(file, "udp b:2"), 0x3C);

    // A folder in the file's place, or no such folder: refused with a reason, nothing thrown.
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_FALSE(RememberSequence(file, "udp a:1", 0x01, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(LastSequence(file, "udp a:1"), std::nullopt);
    EXPECT_FALSE(RememberSequence((dir / "none" / "seq").string(), "udp a:1", 0x01, error));
    // A long-lived file keeps the newest channels only.
    const std::string many = (dir / "many").string();
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(RememberSequence(many, std::string("udp h:") + std::to_string(i), 0x05, error));
    EXPECT_EQ(LastSequence(many, "udp h:199"), 0x05);
    EXPECT_EQ(LastSequence(many, "udp h:0"), std::nullopt);
    EXPECT_LT(fs::file_size(many), 4096u);
    fs::remove_all(dir);
}

}  // namespace
