// zelvarprog-sim: virtual QD controllers on UDP and on a pseudo-terminal.
// Prints one line with where it listens, then runs until interrupted.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/sim_desk_reader.h"
#include "sim/sim_options.h"
#include "sim/sim_server.h"
#include "zp_version.h"

namespace {

int gSignalFd[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(gSignalFd[1], &c, 1);
}

// The desk reader presents the cards of --reader-cards in turn, or else each
// line of standard input (blanks around it dropped) as one card.
bool StartDeskReader(qd::sim::TDeskReader& reader, const qd::sim::TSimOptions& options, QCoreApplication& app,
                     std::string& error) {
    if (!reader.Start(options.deskReaderLink, error)) return false;
    if (!options.readerCards.empty()) {
        reader.PresentInTurn(options.readerCards, static_cast<int>(options.readerEveryMs));
        return true;
    }
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    auto pending = std::make_shared<std::string>();
    QObject::connect(input, &QSocketNotifier::activated, &app, [&reader, input, pending] {
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input->setEnabled(false);  // end of input: the reader stays, silent
            return;
        }
        pending->append(buf, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending->find('\n')) != std::string::npos) {
            std::string line = pending->substr(0, end);
            pending->erase(0, end + 1);
            const auto first = line.find_first_not_of(" \t\r");
            const auto last = line.find_last_not_of(" \t\r");
            if (first != std::string::npos) reader.Present(line.substr(first, last - first + 1));
        }
        if (pending->size() > 4096) pending->clear();  // no line end in sight: not numbers
    });
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    qd::sim::TSimInfo info = qd::sim::TSimInfo::None;
    auto options = qd::sim::ParseSimOptions(args, error, info, std::getenv(qd::sim::kSimRc4EnvVar));
    if (info == qd::sim::TSimInfo::Help) {
        std::fputs(qd::sim::SimUsage().c_str(), stdout);
        return 0;
    }
    if (info == qd::sim::TSimInfo::Version) {
        std::printf("zelvarprog-sim %s (built %s)\n", ZP_VERSION, ZP_BUILD_DATE);
        return 0;
    }
    if (!options) {
        // One line that says what is wrong and where to look, not the whole help.
        std::fprintf(stderr, "zelvarprog-sim: %s\nsee zelvarprog-sim --help\n", error.c_str());
        return 2;
    }

    QCoreApplication app(argc, argv);
    qd::sim::TSimServer server(options->faults);
    for (const auto& c : options->controllers) server.Add(c);
    server.SetAnswerFromOtherPort(options->answerFromOtherPort);
    if (options->udp && !server.StartUdp(options->udpAddress, options->udpPort, error)) {
        std::fprintf(stderr, "zelvarprog-sim: %s\n", error.c_str());
        return 1;
    }
    if (!options->multicast.empty() && !server.JoinMulticast(options->multicast, error)) {
        std::fprintf(stderr, "zelvarprog-sim: %s\n", error.c_str());
        return 1;
    }
    if (options->pty && !server.StartPty(options->ptyLink, error)) {
        std::fprintf(stderr, "zelvarprog-sim: %s\n", error.c_str());
        return 1;
    }
    server.SetBaud(options->baud);

    qd::sim::TDeskReader reader;
    if (options->deskReader && !StartDeskReader(reader, *options, app, error)) {
        std::fprintf(stderr, "zelvarprog-sim: %s\n", error.c_str());
        return 1;
    }

    // Ctrl+C and SIGTERM end the loop, so that the link is removed on the way out.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFd) == 0) {
        auto* notifier = new QSocketNotifier(gSignalFd[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }

    std::string ready = options->udp || options->pty ? server.Describe() : std::string("zelvarprog-sim ready:");
    if (reader.IsStarted()) ready += (options->udp || options->pty ? "; " : " ") + reader.Describe();
    std::printf("%s\n", ready.c_str());
    std::fflush(stdout);
    return app.exec();
}
