// zelvarprog-cli batch: a line per controller as each ends, a summary, the
// exit status, the JSON form against the published schema and the CSV file.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <fstream>
#include <string>

#include "cli/json_schema_check.h"
#include "cli/run_cli.h"
#include "cli/sim_target.h"

namespace {

// The temporary ofstream is destroyed at the end of the statement, which closes and flushes the
// file before its path is handed to the tool.
std::string WriteFile(const QTemporaryDir& dir, const char* name, const std::string& text) {
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path) << text;
    return path;
}

// Splits on '\n' without keeping an empty last piece: "a\nb\n" and "a\nb" both give {"a","b"}, and
// an empty string gives no lines.
std::vector<std::string> LinesOf(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        lines.push_back(out.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

TEST(CliBatch, InventoryJsonLinesMatchTheSchemaAndAFailureSetsTheStatus) {
    qd::sim::TControllerConfig silent;
    silent.silentAfter = 0;
    // b is built with silentAfter set to 0 and is the one the list marks as silent. The run
    // therefore has one success and one failure.
    SimTarget a, b(silent);
    QTemporaryDir dir;
    // The list mixes target lines with a '#' comment line, which must not count as a controller
    // since the total expected is 2.
    const std::string list = WriteFile(dir, "site.txt",
                                       std::string("udp ") + a.Target() + " 0001\n# the silent one\nudp " + b.Target() + " 0001\n");
    const std::string csv = dir.filePath("inventory.csv").toStdString();
    const CliResult r = RunCli({"batch", "inventory", "--targets", list, "--json", "--csv", csv});
    // A single failed controller makes the whole run exit with status 1.
    EXPECT_EQ(r.status, 1) << r.out;
    const auto lines = LinesOf(r.out);
    // Three lines are expected: one per controller plus the summary. Standard error is discarded,
    // so nothing else reaches the output.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    QFile schemaFile(QStringLiteral(ZP_CLI_SCHEMA));
    ASSERT_TRUE(schemaFile.open(QIODevice::ReadOnly));
    const SchemaCheck schema(QJsonDocument::fromJson(schemaFile.readAll()).object());
    // Every line, the summary included, must satisfy the schema file the build points to.
    for (const auto& line : lines)
        EXPECT_EQ(schema.Validate(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object()), "") << line;
    EXPECT_NE(r.out.find(R"("state":"succeeded","model":"VI8)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("time":"05-03-24 12:00:00")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("state":"failed")"), std::string::npos) << r.out;
    EXPECT_NE(lines.back().find(R"("ok":false,"total":2,"succeeded":1,"failed":1)"), std::string::npos);
    std::ifstream in(csv);
    std::string head;
    std::getline(in, head);
    // rfind at position 0 is a prefix test: the header must begin with these columns, and later
    // columns are left open.
    EXPECT_EQ(head.rfind("channel,address,model,serial,state,result,", 0), 0u) << head;

    // Without --json the summary is plain text, and a run in which every controller succeeds exits
    // with 0.
    const std::string one = WriteFile(dir, "one.txt", std::string("udp ") + a.Target() + " 0001\n");
    const CliResult ok = RunCli({"batch", "inventory", "--targets", one});
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("контроллеров: 1, успешно: 1, ошибок: 0"), std::string::npos) << ok.out;
}

TEST(CliBatch, UsageErrorsSayWhatIsWrong) {
    QTemporaryDir dir;
    const std::string bad = WriteFile(dir, "bad.txt", "udp 127.0.0.1 0001\nudp 127.0.0.1 nope\n");
    const std::string good = WriteFile(dir, "good.txt", "udp 127.0.0.1:9 0001\n");
    const std::string key = "0001000000000502,\"05-03-24 00:00\",\"31-12-50 00:00\",0,0,1,1,+0,+0,255,255,0,,,,,,,,,,,\r\n";
    // The key file repeats one key line after its header, which the keys operation refuses unless
    // --duplicates-ok is given.
    const std::string dup = WriteFile(dir, "dup.txt", std::string(";QDx_KEYS_v1\r\n") + key + key);
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"batch"}, 2, "an operation is needed"},
        {{"batch", "defrag", "--targets", good}, 2, "unknown operation"},
        {{"batch", "inventory"}, 2, "--targets FILE is needed"},
        {{"batch", "inventory", "--targets", good, "--parallel", "0"}, 2, "--parallel wants 1..64"},
        {{"batch", "inventory", "--targets", good, "--udp", "127.0.0.1"}, 2, "do not go with batch"},
        {{"batch", "backup", "--targets", good}, 2, "backup wants one FOLDER"},
        {{"batch", "clock", "--targets", good, "--csv", "x.csv"}, 2, "--csv goes with inventory and events"},
        {{"batch", "inventory", "--targets", bad}, 1, "line 2: not a controller address"},
        {{"batch", "restore", "--targets", good, "/nonexistent/file.json"}, 1, "/nonexistent/file.json"},
        {{"batch", "keys", "--targets", good, dup}, 1, "--duplicates-ok writes it anyway"},
        {{"batch", "clock", "--targets", good, "--duplicates-ok"}, 2, "--duplicates-ok goes with keys"},
    };
    // Standard error is merged so that the message can be searched. Status 2 marks misuse of the
    // command line; status 1 marks a problem found in the targets file or the operation's input
    // file.
    for (const auto& c : cases) {
        const CliResult r = RunCli(c.args, true);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

}  // namespace
