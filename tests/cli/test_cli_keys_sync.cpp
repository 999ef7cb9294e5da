// zelvarprog-cli keys read|write|diff against a simulated controller.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "cli/json_schema_check.h"
#include "cli/file_dir_fixture.h"
#include "cli/run_cli.h"
#include "cli/sim_target.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary directory, named with this prefix, for the key lists it writes
// and reads back.
class KeysOnChannel : public clitest::TFileDirTest {
protected:
    KeysOnChannel() : TFileDirTest("zp_cli_keysync_") {}
};

// One key-list line with fixed dates. Only the first rights field varies, so passing rights1 makes
// a row differ from the controller's copy in exactly that column. Each line ends with CRLF.
std::string Row(const std::string& code, const std::string& rights1 = "0") {
    return code + ",\"01-01-2020 00:00\",\"31-12-2030 23:59\"," + rights1 + ",0,1,1,+0,+0,255,255,0,,,,,,,,,,,\r\n";
}

const std::string kHead = ";QDx_KEYS_v1\r\n";

}  // namespace

// Writing with --replace loads three keys. Diffing the same list then reports nothing differing,
// with status 0, while a changed list gives status 1 and one line for each kind of difference.
TEST_F(KeysOnChannel, WriteThenDiffIsEqualAndAChangeIsNamed) {
    qd::sim::TControllerConfig config;
    config.keys = 3;  // replaced by the write
    SimTarget sim(config);
    const std::string t = sim.Target();
    const std::string list = kHead + Row("00000000000000A1") + Row("00000000000000A2") + Row("00000000000000A3");
    Write("list.txt", list);

    const CliResult write = RunCli({"keys", "write", "--udp", t, Path("list.txt"), "--replace"}, true);
    ASSERT_EQ(write.status, 0) << write.out;
    EXPECT_NE(write.out.find("3 keys written"), std::string::npos) << write.out;
    const CliResult same = RunCli({"keys", "diff", "--udp", t, Path("list.txt")});
    EXPECT_EQ(same.status, 0) << same.out;
    // The summary counts keys compared by code: none differing and three equal.
    EXPECT_NE(same.out.find("differing 0, same 3"), std::string::npos) << same.out;

    // One field changed, one key added, one gone from the list.
    Write("changed.txt", kHead + Row("00000000000000A1") + Row("00000000000000A2", "5") + Row("00000000000000B1"));
    const CliResult differs = RunCli({"keys", "diff", "--udp", t, Path("changed.txt")});
    EXPECT_EQ(differs.status, 1) << differs.out;
    // Rows are counted from the first key line after the header, so B1 is row 3 and the changed
    // rights column of A2 is named. A3 has no row, so no row number is shown for it.
    for (const char* line : {"differs                 00000000000000A2  row 2: Права 1",
                             "only in the list        00000000000000B1  row 3",
                             "only in the controller  00000000000000A3"})
        EXPECT_NE(differs.out.find(line), std::string::npos) << line << "\n" << differs.out;

    // Read back in the other format: the personnel file keeps codes and dates.
    const CliResult read = RunCli({"keys", "read", "--udp", t, Path("back.dat"), "--format", "csv"});
    ASSERT_EQ(read.status, 0) << read.out;
    // In the personnel format the code comes back byte-reversed, so 00000000000000A1 is stored as
    // A100000000000000.
    EXPECT_NE(Read("back.dat").find("A100000000000000;;01.01.2020;31.12.2030"), std::string::npos);
}

// A list that repeats a code is refused by write unless --allow-duplicates is given. Once it is
// written, diff reports a match and counts one duplicate row.
TEST_F(KeysOnChannel, DuplicatesAreRefusedUnlessAllowed) {
    SimTarget sim;
    const std::string t = sim.Target();
    // A1 twice: the later row is what the controller keeps, and what diff compares.
    Write("dup.txt", kHead + Row("00000000000000A1", "7") + Row("00000000000000A2") + Row("00000000000000A1"));
    const CliResult refused = RunCli({"keys", "write", "--udp", t, Path("dup.txt")}, true);
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.out.find("--allow-duplicates"), std::string::npos) << refused.out;
    // The refused write left the controller unchanged, so the list still differs from it.
    EXPECT_EQ(RunCli({"keys", "diff", "--udp", t, Path("dup.txt")}).status, 1) << "nothing was written";

    ASSERT_EQ(RunCli({"keys", "write", "--udp", t, Path("dup.txt"), "--allow-duplicates"}).status, 0);
    const CliResult diff = RunCli({"keys", "diff", "--udp", t, Path("dup.txt"), "--json"});
    EXPECT_EQ(diff.status, 0) << diff.out;
    EXPECT_NE(diff.out.find(R"("duplicate_rows":1)"), std::string::npos) << diff.out;

    // ZP_CLI_SCHEMA is a path fixed at build time. The JSON from an equal diff, a differing diff
    // and a read must each be one object the schema accepts.
    QFile file(QStringLiteral(ZP_CLI_SCHEMA));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const SchemaCheck schema(QJsonDocument::fromJson(file.readAll()).object());
    Write("other.txt", kHead + Row("00000000000000A2", "3") + Row("00000000000000C1"));
    const CliResult other = RunCli({"keys", "diff", "--udp", t, Path("other.txt"), "--json"});
    // A2 with other rights and the unknown C1 make this diff differ, so its JSON carries
    // differences for the schema check.
    EXPECT_EQ(other.status, 1);
    const CliResult read = RunCli({"keys", "read", "--udp", t, Path("r.txt"), "--json"});
    EXPECT_EQ(read.status, 0);
    for (const CliResult* r : {&diff, &other, &read}) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r->out));
        ASSERT_TRUE(doc.isObject()) << r->out;
        EXPECT_EQ(schema.Validate(doc.object()), "") << r->out;
    }
}

TEST_F(KeysOnChannel, UsageErrors) {
    // Each argument list is malformed in one way: no action, an unknown action, no --udp, no file,
    // a file named a.keys, --replace on diff, an unknown format, and --listen on write. Every one
    // must give status 2.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"keys"},
             {"keys", "sync", "--udp", "127.0.0.1", "a.txt"},
             {"keys", "read", "a.txt"},
             {"keys", "read", "--udp", "127.0.0.1"},
             {"keys", "diff", "--udp", "127.0.0.1", "a.keys"},
             {"keys", "diff", "--udp", "127.0.0.1", "a.txt", "--replace"},
             {"keys", "write", "--udp", "127.0.0.1", "a.txt", "--format", "xml"},
             {"keys", "write", "--udp", "127.0.0.1", "a.txt", "--listen", "5"}}) {
        const CliResult r = RunCli(args, true);
        EXPECT_EQ(r.status, 2) << args.size() << "\n" << r.out;
    }
}
