// zelvarprog-sim: virtual QD controllers on UDP and on a pseudo-terminal.
// Prints one line with where it listens, then runs until interrupted.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/sim_options.h"
#include "sim/sim_server.h"
#include "zp_version.h"

namespace {

int gSignalFd[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(gSignalFd[1], &c, 1);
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
        std::fprintf(stderr, "zelvarprog-sim: %s\n%s", error.c_str(), qd::sim::SimUsage().c_str());
        return 2;
    }

    QCoreApplication app(argc, argv);
    qd::sim::TSimServer server(options->faults);
    for (const auto& c : options->controllers) server.Add(c);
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

    // Ctrl+C and SIGTERM end the loop, so that the link is removed on the way out.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFd) == 0) {
        auto* notifier = new QSocketNotifier(gSignalFd[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }

    std::printf("%s\n", server.Describe().c_str());
    std::fflush(stdout);
    return app.exec();
}
