// zelvarprog-cli in query mode against a small controller on the loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "cli/run_cli.h"
#include "e2e/mini_controller.h"

namespace {

// Answers get_version with `answers` frames per request, on its own thread
// (the tool runs as a child process meanwhile).
class LoopbackController {
public:
    explicit LoopbackController(int answers) : answers_(answers) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackController() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string Target() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string PortText() const { return std::to_string(port_); }
    int Requests() const { return requests_; }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) continue;
            for (const auto& r : e2e::ParseRequests(std::string(buf, static_cast<std::size_t>(n)))) {
                ++requests_;
                for (int i = 0; i < answers_; ++i) {
                    const std::string answer =
                        e2e::AnswerFrame(r, e2e::VersionPayload(static_cast<uint16_t>(0x451 + i), 0x22));
                    sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
                }
            }
        }
    }

    int answers_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

int CountLines(const std::string& s, const std::string& needle) {
    int n = 0;
    for (std::size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
    return n;
}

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
              "\"args\":[],\"tags\":[]}\n");
}

TEST(CliQuery, SilenceEndsWith2001AfterTheRetries) {
    LoopbackController silent(0);
    const CliResult r = RunCli({"--udp", silent.Target(), "--retry", "2", "--json", "get_version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"error\":2001,\"error_text\":\"Таймаут при ожидании ответа\""), std::string::npos)
        << r.out;
    EXPECT_EQ(silent.Requests(), 3);
}

TEST(CliQuery, RunsSeveralLinesInOrderAndFailsWhenAnyFails) {
    LoopbackController controller(1);
    const CliResult r = RunCli({"--udp", controller.Target(), "--json", "get_version", "no_such_command",
                                "1.get_version"});
    EXPECT_EQ(r.status, 1);
    const auto first = r.out.find("\"cmd\":\"get_version\",\"error\":0");
    const auto second = r.out.find("\"cmd\":\"no_such_command\",\"error\":1005");
    const auto third = r.out.find("\"cmd\":\"get_version\",\"error\":0", second);
    EXPECT_LT(first, second) << r.out;
    EXPECT_NE(third, std::string::npos) << r.out;
    EXPECT_EQ(controller.Requests(), 2);
}

TEST(CliQuery, ListeningReportsEveryAnswerToOneRequest) {
    LoopbackController controller(2);
    const CliResult r = RunCli({"--udp", controller.Target(), "--listen", "300", "--json", "get_version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(CountLines(r.out, "\"done\":true"), 2) << r.out;
    EXPECT_NE(r.out.find("\"value\":1106"), std::string::npos);
}

TEST(CliQuery, ReadableLinesWithoutJson) {
    LoopbackController controller(1);
    const CliResult r = RunCli({"--udp", controller.Target(), "get_version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("get_version: OK from 127.0.0.1:" + controller.PortText() + "\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("answer: $451, $22, $30201, $4"), std::string::npos) << r.out;
}

TEST(CliQuery, AChannelThatCannotOpenIsAClearFailure) {
    const CliResult r = RunCli({"--serial", "/dev/zelvarprog-no-such-port", "get_version"}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("отсутствует"), std::string::npos) << r.out;
}

TEST(CliQuery, UsageErrorsExitWith2) {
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
        EXPECT_EQ(r.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "") << "\n" << r.out;
        EXPECT_NE(r.out.find("zelvarprog-cli: "), std::string::npos);
    }
}

}  // namespace
