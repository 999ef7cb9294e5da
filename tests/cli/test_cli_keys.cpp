// zelvarprog-cli keys-convert: key lists between the text file and the
// personnel database file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "cli/file_dir_fixture.h"
#include "cli/run_cli.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary directory, named with this prefix; Write, Read and Path all
// refer to files inside it.
class KeysConvert : public clitest::TFileDirTest {
protected:
    KeysConvert() : TFileDirTest("zp_cli_keys_") {}
};

// Dates in the personnel file carry no time, so this list survives the trip.
const std::string kList =
    ";QDx_KEYS_v1\r\n"
    "4E03001234567803,\"01-01-10 00:00\",\"31-12-99 00:00\",0,0,1,1,+0,+0,255,255,0,,,,,,,,,,,\r\n"
    "0001000000000502,\"05-03-24 00:00\",\"31-12-50 00:00\",0,0,1,1,+0,+0,255,255,0,,,,,,,,,,,\r\n";

}  // namespace

// Text list to personnel file and back must reproduce the input byte for byte, including the
// header line and the CRLF line ends.
TEST_F(KeysConvert, TextToPersonnelAndBackKeepsTheList) {
    Write("in.txt", kList);
    const CliResult toCsv = RunCli({"keys-convert", "--from", "txt", "--to", "csv",
                                    Path("in.txt"), Path("mid.csv")});
    ASSERT_EQ(toCsv.status, 0) << toCsv.out;
    EXPECT_NE(toCsv.out.find("2 keys"), std::string::npos);
    const std::string csv = Read("mid.csv");
    EXPECT_EQ(csv.substr(0, 6), "\xC6\xE5\xF2\xEE\xED\xFB");  // "Жетоны", Windows-1251
    // The personnel file stores the key code with its bytes reversed, so 4E03001234567803 becomes
    // 037856341200034E, and the two-digit years widen to four digits.
    EXPECT_NE(csv.find("037856341200034E;;01.01.2010;31.12.2099\r\n"), std::string::npos);

    // --to is given before --from here, so the options are accepted in either order.
    const CliResult back = RunCli({"keys-convert", "--to", "txt", "--from", "csv",
                                   Path("mid.csv"), Path("out.txt")});
    ASSERT_EQ(back.status, 0) << back.out;
    EXPECT_EQ(Read("out.txt"), kList);
}

// Status 2 marks a usage error: a missing --to, an unknown format, a missing output, or an unknown
// option. Status 1 marks a run-time failure: a missing input, a wrong header, or an output path
// whose directory does not exist. Every message must name the offending item.
TEST_F(KeysConvert, UsageErrorsAndBadInput) {
    Write("in.txt", kList);
    // This header differs from kList's only in letter case and is still refused, so the header
    // check is case-sensitive.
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
    // No failed run may leave an output file behind.
    EXPECT_FALSE(fs::exists(dir_ / "o"));
}

// A wrong --from, an input that is no key list, or the output named as the
// input: refused with status 1, and an existing output keeps every byte.
TEST_F(KeysConvert, NeverDestroysKeys) {
    Write("in.txt", kList);
    const std::string kept = "whatever the user had here\r\n";
    Write("out.txt", kept);
    Write("header-only.txt", ";QDx_KEYS_v1\r\n");
    Write("short-line.txt", kList + "4E03001234567803,1,2\r\n");
    Write("notes.csv", "just some notes\r\nabout nothing;1;2;3\r\n");
    // The symlink and the relative path with a sub/.. detour both name in.txt by another spelling,
    // and the same-file check must see through each. sub is created so that the detour resolves.
    fs::create_symlink(dir_ / "in.txt", dir_ / "link.txt");
    const std::string relative = (fs::relative(dir_, fs::current_path()) / "sub" / ".." / "in.txt").string();
    fs::create_directories(dir_ / "sub");

    struct Case {
        const char* what;
        std::string from, to, in, out;
        const char* says;
    } cases[] = {
        {"text key file read as the personnel file", "csv", "txt", Path("in.txt"), Path("out.txt"), "line 2"},
        {"personnel file read as text", "txt", "csv", Path("notes.csv"), Path("out.txt"), "не является файлом ключей"},
        {"a line that is no key", "txt", "csv", Path("short-line.txt"), Path("out.txt"), "line 4"},
        {"a text with no line of a key", "csv", "txt", Path("notes.csv"), Path("out.txt"), "line 1"},
        {"a file with no keys", "txt", "csv", Path("header-only.txt"), Path("out.txt"), "no keys"},
        {"in place", "txt", "txt", Path("in.txt"), Path("in.txt"), "same file"},
        {"in place, wrong format", "csv", "txt", Path("in.txt"), Path("in.txt"), "same file"},
        {"through a symlink", "txt", "csv", Path("link.txt"), Path("in.txt"), "same file"},
        {"through a relative path", "txt", "csv", relative, Path("in.txt"), "same file"},
    };
    // Every case must fail with status 1, name its cause, and say that nothing was written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult r = RunCli({"keys-convert", "--from", c.from, "--to", c.to, c.in, c.out}, true);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("nothing written"), std::string::npos) << r.out;
    }
    // After all the refused runs, the existing output and the input still hold their original
    // bytes.
    EXPECT_EQ(Read("out.txt"), kept);
    EXPECT_EQ(Read("in.txt"), kList);
}

TEST_F(KeysConvert, ThePersonnelFileWithItsCaptionsConvertsWithoutComplaint) {
    Write("in.txt", kList);
    // Produces a personnel file exactly as the tool writes it, to feed back in below.
    ASSERT_EQ(RunCli({"keys-convert", "--from", "txt", "--to", "csv", Path("in.txt"), Path("mid.csv")}).status, 0);
    // The file as written: title, empty line, column header, keys, total, page line.
    const CliResult r = RunCli({"keys-convert", "--from", "csv", "--to", "csv", Path("mid.csv"), Path("again.csv")}, true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("2 keys"), std::string::npos) << r.out;
}
