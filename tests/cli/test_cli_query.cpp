// zelvarprog-cli in query mode against a small controller on the loopback.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/run_cli.h"
#include "e2e/mini_controller.h"
#include "support/udp_responder.h"

namespace {

// Answers get_version with `answers` frames per request (the tool runs as a
// child process meanwhile).
class LoopbackController {
public:
    // The responder counts each request in a datagram, then replies with `answers` frames whose
    // first value climbs from 0x451. With two answers they carry 1105 and 1106, which is how the
    // listening tests tell the later answer apart. With zero answers the controller stays silent
    // but still counts.
    explicit LoopbackController(int answers)
        : responder_([this, answers](std::string_view datagram) {
              std::vector<std::string> out;
              for (const auto& r : e2e::ParseRequests(datagram)) {
                  // Counting comes before any frame is built, so a silent controller still records
                  // every retry.
                  ++requests_;
                  for (int i = 0; i < answers; ++i)
                      out.push_back(e2e::AnswerFrame(r, e2e::VersionPayload(static_cast<uint16_t>(0x451 + i), 0x22)));
              }
              return out;
          }) {}
    // This is the value given to --udp, also quoted in the run-stopping message. PortText below is
    // the port alone, for building expected sender strings.
    std::string Target() const { return responder_.Target(); }
    std::string PortText() const { return responder_.PortText(); }
    int Requests() const { return requests_; }

private:
    // Declared before responder_, so it is constructed first and destroyed last, which covers the
    // whole life of the callback that updates it.
    std::atomic<int> requests_{0};
    testsupport::TUdpResponder responder_;
};

// Counts occurrences, not lines. Each search resumes one past the previous hit, so overlaps count:
// needle "aa" in "aaa" gives 2.
int CountLines(const std::string& s, const std::string& needle) {
    int n = 0;
    for (std::size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
    return n;
}

// The answer values 1105 and 34 are the 0x451 and 0x22 given to VersionPayload. The sender string
// is built from PortText because the port is chosen at run time.
TEST(CliQuery, PrintsTheDecodedAnswerAsJson) {
    LoopbackController controller(1);
    const CliResult r = RunCli({"--udp", controller.Target(), "--addr", "0001", "--json", "get_version"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "{\"done\":true,\"cmd\":\"get_version\",\"error\":0,\"error_text\":\"\",\"group\":1,"
              "\"address\":1,\"sender\":\"127.0.0.1:" + controller.PortText() +
              "\",\"query\":\"[0001], get_version  @    => 1\",\"answer\":["
              "{\"value\":1105,\"text\":\"\",\"text_hex\":\"\",\"texts\":[],\"numbers\":[]},"
              "{\"value\":34,\"text\":\"\",\"text_hex\":\"\",\"texts\":[],\"numbers\":[]},"
              "{\"value\":197121,\"text\":\"\",\"text_hex\":\"\",\"texts\":[],\"numbers\":[]},"
              "{\"value\":4,\"text\":\"\",\"text_hex\":\"\",\"texts\":[],\"numbers\":[]}],"
              // The named items follow the positional answer; an 8-byte answer is the alarm-only model.
              "\"fields\":{\"address\":1105,\"address_hex\":\"0451\",\"version\":\"0022\",\"version_code\":34,"
              "\"revision\":34,\"marker\":0,\"model\":\"ОХРАННЫЙ\",\"unused_2\":197121,\"unused_3\":4},"
              "\"args\":[],\"tags\":[]}\n");
}

TEST(CliQuery, SilenceEndsWith2001AfterTheRetries) {
    LoopbackController silent(0);
    // --retry 2 means one send plus two resends, so the controller sees 3 requests before error
    // 2001 and exit status 1.
    const CliResult r = RunCli({"--udp", silent.Target(), "--retry", "2", "--json", "get_version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"error\":2001,\"error_text\":\"Таймаут при ожидании ответа\""), std::string::npos)
        << r.out;
    EXPECT_EQ(silent.Requests(), 3);
}

TEST(CliQuery, ASilentControllerEndsTheRunAfterThreeTimeOutsInARow) {
    LoopbackController silent(0);
    // With --retry 0 each line is sent once. After the third timeout in a row, the remaining 6 - 3
    // = 3 lines are skipped, and the request count confirms they were never sent.
    const CliResult r = RunCli({"--udp", silent.Target(), "--retry", "0", "get_version", "get_version", "get_version",
                                "get_version", "get_version", "get_version"},
                               true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(silent.Requests(), 3);
    EXPECT_NE(r.out.find(std::string("the controller 0001 on ") + silent.Target() +
                         " did not answer 3 command line(s) in a row; 3 command line(s) not run"),
              std::string::npos)
        << r.out;
    // The count is of lines in a row, and the setting decides it.
    const CliResult two = RunCli({"--udp", silent.Target(), "--retry", "0", "--max-timeouts", "2", "get_version",
                                  "get_version", "get_version"},
                                 true);
    EXPECT_NE(two.out.find("did not answer 2 command line(s) in a row; 1 command line(s) not run"), std::string::npos)
        << two.out;
    // A value that is not a number is a usage error, so the exit status is 2.
    EXPECT_EQ(RunCli({"--udp", silent.Target(), "--max-timeouts", "x", "get_version"}).status, 2);
}

TEST(CliQuery, TheLastSequenceByteIsKeptInTheRuntimeFolderAndABadFileStopsNothing) {
    char tmpl[] = "/tmp/zp_cli_runtime_XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so tmpl then holds the created folder's path.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string file = dir + "/zelvarprog-cli.sequence";
    LoopbackController controller(1);
    // The prefix goes in front of the command as a shell assignment, pointing XDG_RUNTIME_DIR at
    // the fresh folder. ShellQuote keeps the path one word.
    const std::string prefix = std::string("XDG_RUNTIME_DIR=") + ShellQuote(dir) + " ";
    EXPECT_EQ(RunCli({"--udp", controller.Target(), "get_version"}, false, prefix).status, 0);
    std::ifstream in(file);
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << "no sequence file";
    EXPECT_EQ(line.rfind(std::string("udp 127.0.0.1:") + controller.PortText() + "\t", 0), 0u) << line;
    EXPECT_EQ(line.size(), std::string("udp 127.0.0.1:\t").size() + controller.PortText().size() + 2) << line;
    // Garbage in the file, then a folder in its place: the run goes on all the same.
    std::ofstream(file, std::ios::trunc) << "\xff\xfe garbage\n";
    EXPECT_EQ(RunCli({"--udp", controller.Target(), "get_version"}, false, prefix).status, 0);
    ::unlink(file.c_str());
    // Removing the file and making a folder at its path means the tool can no longer open the path
    // as a file.
    ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
    const CliResult r = RunCli({"--udp", controller.Target(), "get_version"}, true, prefix);
    EXPECT_EQ(r.status, 0) << r.out;
    // Without --trace, the run says nothing about the sequence file even when it cannot use it.
    EXPECT_EQ(r.out.find("zelvarprog-cli.sequence"), std::string::npos) << "not a word without --trace: " << r.out;
    // A shell rm -rf is used because the folder now holds a subfolder.
    EXPECT_EQ(std::system((std::string("rm -rf ") + ShellQuote(dir)).c_str()), 0);
}

TEST(CliQuery, RunsSeveralLinesInOrderAndFailsWhenAnyFails) {
    LoopbackController controller(1);
    // The unknown command fails with 1005 without sending anything, and the run goes on to the
    // addressed third line. That is why the controller counts 2 requests, yet the exit status is
    // 1.
    const CliResult r = RunCli({"--udp", controller.Target(), "--json", "get_version", "no_such_command",
                                "1.get_version"});
    EXPECT_EQ(r.status, 1);
    const auto first = r.out.find("\"cmd\":\"get_version\",\"error\":0");
    const auto second = r.out.find("\"cmd\":\"no_such_command\",\"error\":1005");
    // Searching from the second result checks that the third line's result comes after it.
    const auto third = r.out.find("\"cmd\":\"get_version\",\"error\":0", second);
    EXPECT_LT(first, second) << r.out;
    EXPECT_NE(third, std::string::npos) << r.out;
    EXPECT_EQ(controller.Requests(), 2);
}

TEST(CliQuery, ListeningReportsLaterAnswersMarkedLate) {
    LoopbackController controller(2);
    const CliResult r = RunCli({"--udp", controller.Target(), "--listen", "300", "--json", "get_version"});
    // A slow machine may let the 50 ms time-out pass once: the resent frame
    // (same sequence byte) is answered twice as well, and those answers are late too.
    const int requests = controller.Requests();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(CountLines(r.out, "\"done\":true"), 2 * requests) << r.out;
    const auto first = r.out.find("\"value\":1105");
    const auto second = r.out.find("\"value\":1106");
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_LT(first, second);
    // The line's result carries no mark; the second answer does.
    EXPECT_EQ(r.out.find("\"late\":true"), r.out.find("\"late\":true", second)) << r.out;
    EXPECT_EQ(CountLines(r.out, "\"late\":true"), 2 * requests - 1) << r.out;

    const CliResult readable = RunCli({"--udp", controller.Target(), "--listen", "300", "get_version"});
    // The counter is never reset, so this run's requests are the growth since the first run.
    const int moreRequests = controller.Requests() - requests;
    EXPECT_EQ(CountLines(readable.out, "get_version (late answer): OK"), 2 * moreRequests - 1) << readable.out;
}

TEST(CliQuery, WithoutListeningEachLineGivesOneResult) {
    // Every request is answered twice: the second answer of the first line
    // comes while the tool is still running, and is not a result.
    LoopbackController controller(2);
    // Two lines each draw two answers. Exactly two results appear, with no late mark and no 1106
    // value, so the extra answers are dropped.
    const CliResult r = RunCli({"--udp", controller.Target(), "--json", "get_version", "get_version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(CountLines(r.out, "\"done\":true"), 2) << r.out;
    EXPECT_EQ(r.out.find("late"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"value\":1106"), std::string::npos) << r.out;
}

TEST(CliQuery, ArgumentsThatDoNotReadAreRefusedAndNothingIsSent) {
    LoopbackController controller(1);
    const struct {
        const char* line;
        // This needle is a prefix of the input, so it still matches when the quote is shortened.
        const char* names;  // the message quotes this part of the input
    } cases[] = {
        {"set_time @99-99-99_00:00:00", "99-99-99"},
        {"set_time 5F2B4C10", "5F2B4C10"},                   // hexadecimal without "$"
        {"set_time 99999999999999999999", "99999999999"},   // beyond the field
    };
    for (const auto& c : cases) {
        const CliResult r = RunCli({"--udp", controller.Target(), "--json", c.line}, true);
        EXPECT_EQ(r.status, 1) << c.line << "\n" << r.out;
        EXPECT_NE(r.out.find(c.names), std::string::npos) << c.line << "\n" << r.out;
    }
    // Zero after all three runs shows each refusal happens before anything is sent.
    EXPECT_EQ(controller.Requests(), 0);
}

TEST(CliQuery, AddressZeroSaysWhichAddressAndWhyAndSendsNothing) {
    LoopbackController controller(1);
    // Address 0 fails with 1006 and the reason, and no request reaches the controller.
    const CliResult r = RunCli({"--udp", controller.Target(), "--json", "0.get_version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"error\":1006,\"error_text\":\"Адрес 0000 недопустим: адрес 0 не может быть"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(controller.Requests(), 0);
}

TEST(CliQuery, GarbageIsQuotedShortNeverWhole) {
    LoopbackController controller(1);
    // 100000 x's are placed in each argument slot, across every subcommand.
    const std::string garbage(100000, 'x');
    const std::vector<std::vector<std::string>> runs = {
        {"--udp", controller.Target(), "set_time @" + garbage},
        {"--udp", controller.Target(), "--json", "get_version" + garbage},  // no such command
        {"--udp", controller.Target(), "get_version" + garbage},
        {"--udp", controller.Target(), "--addr", garbage, "get_version"},
        {"--udp", controller.Target(), "--listen", garbage, "get_version"},
        {"--udp", controller.Target(), "--" + garbage, "get_version"},
        {"encode", "get_version" + garbage},
        {"encode", "set_time @" + garbage},
        {"decode", "--cmd", garbage, "FD 00 00 01 A3 00 00 FE"},
        {"decode-event", garbage},
        {"keys-convert", "--from", garbage, "--to", "txt", "a", "b"},
    };
    for (const auto& args : runs) {
        const CliResult r = RunCli(args, true);
        EXPECT_NE(r.status, 0);
        // The usage text may follow; the input itself comes back cut short.
        EXPECT_LT(r.out.size(), 4000u) << r.out.substr(0, 300);
        EXPECT_NE(r.out.find("xxxxxxxx"), std::string::npos) << r.out.substr(0, 300);
    }
}

TEST(CliQuery, ReadableLinesWithoutJson) {
    LoopbackController controller(1);
    const CliResult r = RunCli({"--udp", controller.Target(), "get_version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("get_version: OK from 127.0.0.1:" + controller.PortText() + "\n", 0), 0u) << r.out;
    // Readable mode prints the values in hex with "$". $451 is the 1105 of the JSON test, and
    // $30201 is 197121.
    EXPECT_NE(r.out.find("answer: $451, $22, $30201, $4"), std::string::npos) << r.out;
}

TEST(CliQuery, AChannelThatCannotOpenIsAClearFailure) {
    // A serial path that does not exist fails with status 1 rather than a usage error.
    const CliResult r = RunCli({"--serial", "/dev/zelvarprog-no-such-port", "get_version"}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("отсутствует"), std::string::npos) << r.out;
}

// A port the system refuses for want of permission gets the refusal and, as in
// the window, how to get the permission: played by an unprivileged user on a
// file only root may open.
TEST(CliQuery, APortRefusedForWantOfPermissionSaysHowToGetIt) {
    // Needs root and setpriv, because the test runs the tool as uid and gid 65534 with no extra
    // groups.
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to play a user without the permission";
    char dir[] = "/tmp/zp-perm-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // mkdtemp creates the folder as 0700; 0755 lets the unprivileged user reach the file inside.
    ASSERT_EQ(chmod(dir, 0755), 0);
    const std::string port = std::string(dir) + "/ttyRefused";
    std::ofstream(port).put('\n');
    // The file is owned by root with mode 0600, so the unprivileged user's open is refused with
    // EACCES, errno 13 on Linux.
    ASSERT_EQ(chmod(port.c_str(), 0600), 0);
    const CliResult r =
        RunCli({"--serial", port, "get_version"}, true, "setpriv --reuid=65534 --regid=65534 --clear-groups ");
    // The temporary file and folder are removed before the checks.
    unlink(port.c_str());
    rmdir(dir);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ошибка 13"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dialout group (sudo usermod -aG dialout $USER)"), std::string::npos) << r.out;
}

TEST(CliQuery, UsageErrorsExitWith2) {
    // Each case must give status 2 and the "zelvarprog-cli: " prefix. The cases include no
    // channel, two channels, an option meant for the other channel, a port that is not a number or
    // is above 65535, bad values, an unknown option and no command line.
    const std::vector<std::vector<std::string>> cases = {
        {"get_version"},                                              // no channel
        {"--udp", "127.0.0.1", "--serial", "/dev/ttyS0", "get_version"},  // two channels
        {"--serial", "/dev/ttyS0", "--bind", "127.0.0.1", "get_version"},
        {"--udp", "127.0.0.1", "--baud", "9600", "get_version"},
        {"--udp", "127.0.0.1:port", "get_version"},
        {"--udp", "127.0.0.1:70000", "get_version"},
        {"--udp", "127.0.0.1", "--retry", "x", "get_version"},
        {"--udp", "127.0.0.1", "--rc4", "00", "get_version"},
        {"--udp", "127.0.0.1", "--addr", "xyz", "get_version"},
        {"--d2xx", "left", "get_version"},
        {"--udp", "127.0.0.1", "--frobnicate", "get_version"},
        {"--udp", "127.0.0.1"},                                       // no line
        {"--udp"},
    };
    for (const auto& args : cases) {
        const CliResult r = RunCli(args, true);
        // The first two arguments are printed to show which case failed.
        EXPECT_EQ(r.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "") << "\n" << r.out;
        EXPECT_NE(r.out.find("zelvarprog-cli: "), std::string::npos);
    }
}

}  // namespace
