// zelvarprog-cli keys-convert: key lists between the text file and the
// personnel database file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "cli/run_cli.h"

namespace fs = std::filesystem;

namespace {

class KeysConvert : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zp_cli_keys_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const std::string& content) const {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir_;
};

// Dates in the personnel file carry no time, so this list survives the trip.
const std::string kList =
    ";QDx_KEYS_v1\r\n"
    "4E03001234567803,\"01-01-10 00:00\",\"31-12-99 00:00\",0,0,1,1,+0,+0,255,255,0,,,,,,,,,,,\r\n"
    "0001000000000502,\"05-03-24 00:00\",\"31-12-50 00:00\",0,0,1,1,+0,+0,255,255,0,,,,,,,,,,,\r\n";

}  // namespace

TEST_F(KeysConvert, TextToPersonnelAndBackKeepsTheList) {
    Write("in.txt", kList);
    const CliResult toCsv = RunCli({"keys-convert", "--from", "txt", "--to", "csv",
                                    Path("in.txt"), Path("mid.csv")});
    ASSERT_EQ(toCsv.status, 0) << toCsv.out;
    EXPECT_NE(toCsv.out.find("2 keys"), std::string::npos);
    const std::string csv = Read("mid.csv");
    EXPECT_EQ(csv.substr(0, 6), "\xC6\xE5\xF2\xEE\xED\xFB");  // "Жетоны", Windows-1251
    EXPECT_NE(csv.find("037856341200034E;;01.01.2010;31.12.2099\r\n"), std::string::npos);

    const CliResult back = RunCli({"keys-convert", "--to", "txt", "--from", "csv",
                                   Path("mid.csv"), Path("out.txt")});
    ASSERT_EQ(back.status, 0) << back.out;
    EXPECT_EQ(Read("out.txt"), kList);
}

TEST_F(KeysConvert, UsageErrorsAndBadInput) {
    Write("in.txt", kList);
    Write("bad.txt", ";QDX_KEYS_V1\r\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"keys-convert", "--from", "txt", Path("in.txt"), Path("o")}, 2, "--to"},
        {{"keys-convert", "--from", "xls", "--to", "txt", Path("in.txt"), Path("o")}, 2, "xls"},
        {{"keys-convert", "--from", "txt", "--to", "csv", Path("in.txt")}, 2, "output"},
        {{"keys-convert", "--from", "txt", "--to", "csv", "--x", Path("in.txt"), Path("o")}, 2, "--x"},
        {{"keys-convert", "--from", "txt", "--to", "csv", Path("none.txt"), Path("o")}, 1, "none.txt"},
        {{"keys-convert", "--from", "txt", "--to", "csv", Path("bad.txt"), Path("o")}, 1,
         "не является файлом ключей"},
        {{"keys-convert", "--from", "txt", "--to", "txt", Path("in.txt"), Path("no/dir/o")}, 1,
         "no/dir/o"},
    };
    for (const Case& c : cases) {
        const CliResult r = RunCli(c.args, true);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    EXPECT_FALSE(fs::exists(dir_ / "o"));
}
