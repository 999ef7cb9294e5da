// A channel that passes everything to the real one and counts what crosses
// it, for the wire benchmarks: their figures are the share of the line's time
// the exchanges take, so the bytes and frames of each direction and the gaps
// between an answer and the next request are what they measure. Also the
// line to the simulator such a benchmark runs on.
#pragma once

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "channels/qd_serial.h"
#include "channels/qd_udp.h"
#include "protocol/qd_channel.h"
#include "sim/sim_server.h"

namespace bench {

// Passes everything to the real channel and counts what crosses it: the
// bytes and frames of each direction, and the time from the read that ended
// an answer frame to the next request written.
class TCountingChannel final : public qd::IChannel {
public:
    explicit TCountingChannel(qd::IChannel& inner) : inner_(inner) {
        inner_.onBytesArrived = [this] {
            if (onBytesArrived) onBytesArrived();
        };
        inner_.onLineError = [this](int code) {
            if (onLineError) onLineError(code);
        };
        clock_.start();
    }
    ~TCountingChannel() override {
        inner_.onBytesArrived = nullptr;
        inner_.onLineError = nullptr;
    }

    qd::TChannelKind Kind() const override { return inner_.Kind(); }
    bool Open(std::string& error) override { return inner_.Open(error); }
    void Close() override { inner_.Close(); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    std::string LastSender() const override { return inner_.LastSender(); }

    bool Write(std::string_view bytes) override {
        if (answerEndNs_ >= 0) {
            const double gapMs = static_cast<double>(clock_.nsecsElapsed() - answerEndNs_) / 1e6;
            gapSumMs += gapMs;
            gapMaxMs = std::max(gapMaxMs, gapMs);
            ++gaps;
            answerEndNs_ = -1;
        }
        requestBytes += bytes.size();
        ++requestFrames;
        return inner_.Write(bytes);
    }
    std::string Read() override {
        std::string bytes = inner_.Read();
        answerBytes += bytes.size();
        const auto ends = std::count(bytes.begin(), bytes.end(), '\xFE');
        if (ends > 0) {
            answerFrames += static_cast<uint64_t>(ends);
            answerEndNs_ = clock_.nsecsElapsed();
        }
        return bytes;
    }

    void Reset() {
        requestBytes = answerBytes = requestFrames = answerFrames = gaps = 0;
        gapSumMs = gapMaxMs = 0;
        answerEndNs_ = -1;
    }

    uint64_t requestBytes = 0, answerBytes = 0, requestFrames = 0, answerFrames = 0, gaps = 0;
    double gapSumMs = 0, gapMaxMs = 0;

private:
    qd::IChannel& inner_;
    QElapsedTimer clock_;
    qint64 answerEndNs_ = -1;
};

// Starts the simulator's line and returns the real channel to it: a
// pseudo-terminal in `dir` paced at `pacedBaud` (0: unpaced) and opened at
// `baud`, or loopback UDP. Failures are printed; the run then shows errors.
inline std::unique_ptr<qd::IChannel> StartLine(qd::sim::TSimServer& sim, bool serial, uint32_t pacedBaud, int baud,
                                               const QTemporaryDir& dir) {
    std::string error;
    if (serial) {
        const std::string link = dir.filePath(QStringLiteral("qd-bus")).toStdString();
        if (!sim.StartPty(link, error)) std::fprintf(stderr, "pseudo-terminal: %s\n", error.c_str());
        sim.SetBaud(pacedBaud);
        auto port = std::make_unique<qd::TSerialChannel>();
        port->SetComParams(link, baud);
        return port;
    }
    if (!sim.StartUdp("127.0.0.1", 0, error)) std::fprintf(stderr, "udp: %s\n", error.c_str());
    auto udp = std::make_unique<qd::TUdpChannel>();
    udp->SetIpParams("127.0.0.1", std::to_string(sim.UdpPort()), "127.0.0.1");
    return udp;
}

}  // namespace bench
