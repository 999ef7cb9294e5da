// A 64 KiB firmware upload through the query engine to the in-process
// simulator over loopback UDP: 2048 blocks of 32 bytes, each waiting for the
// answer to the one before. Expect at least 2000 blocks a second.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "channels/qd_pacing.h"
#include "channels/qd_udp.h"
#include "device/qd_firmware.h"
#include "protocol/qd_engine.h"
#include "sim/sim_server.h"

namespace {

// Builds an image of kFirmwareImageMax bytes, byte i set to i * 13 + 1 cut to a char, so the
// pattern repeats every 256 bytes. It then overwrites the four bytes at kFirmwareSignatureOffset
// with the signature text, base64-encodes the image and puts the text header in front. The offset
// must lie inside the image, or std::string::replace throws std::out_of_range.
std::string FirmwareText() {
    std::string image(qd::kFirmwareImageMax, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 13 + 1);
    image.replace(qd::kFirmwareSignatureOffset, 4, "QD_3");
    return std::string(qd::kFirmwareTextHeader) +
           QByteArray::fromStdString(image).toBase64().toStdString();
}

// One simulated controller, a UDP channel to it, the query engine and its poller thread, wired in
// this order. A failure to start the simulator or open the channel is only printed to stderr, and
// construction goes on.
struct Rig {
    Rig() {
        qd::sim::TControllerConfig config;
        config.events = 0;
        sim.Add(config);
        std::string why;
        // Port 0 is passed, and the port actually bound is read back with UdpPort on the next line
        // before the channel is pointed at it.
        if (!sim.StartUdp("127.0.0.1", 0, why)) std::fprintf(stderr, "simulator: %s\n", why.c_str());
        channel.SetIpParams("127.0.0.1", std::to_string(sim.UdpPort()), "127.0.0.1");
        engine.SetChannel(&channel);
        engine.SetFirmwareTransfer(std::make_shared<qd::TFirmwareTransfer>());
        engine.SetAddress("0001");
        if (!engine.OpenChannel(true, &why)) std::fprintf(stderr, "open: %s\n", why.c_str());
        // The poller starts last, after the channel is open. The destructor undoes the steps in
        // reverse: it stops the poller, then closes the channel.
        poller.Start();
    }
    ~Rig() {
        poller.Stop();
        engine.CloseChannel();
    }

    // One query to its end; the firmware transfer reports progress on the way.
    int Run(const char* name, const qd::TQDDataArray& tags) {
        // done must be cleared before submitting, or a flag left set by the previous query would
        // end the wait at once. The loop then blocks in the Qt event loop until the completion
        // callback sets done, and Run returns that completion's ErrorCode.
        done = false;
        engine.SubmitQuery(name, 2, {}, tags);
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return error;
    }

    // Declaration order matters: sim, channel and clock are built before engine, which holds clock
    // and captures this. The poller is built from the engine after it.
    qd::sim::TSimServer sim;
    qd::TUdpChannel channel;
    qd::TSteadyClock clock;
    bool done = false;
    int error = 0;
    // Only a final completion stops Run: any error, any other command's end, or an fw_write end
    // with an empty answer. Successful per-block fw_write answers are skipped, so a failing block
    // ends Run with its error code.
    qd::TQDEngine engine{clock, [this](const qd::TQueryDone& d) {
                             // A block answer carries [position, size]; the end carries nothing.
                             if (!d.Done || (d.CmdName == "fw_write" && d.ErrorCode == 0 && !d.Answer.empty())) return;
                             done = true;
                             error = d.ErrorCode;
                         }};
    qd::TPollerThread poller{engine};
};

double g_blocksPerSecond = 0;

// A fresh Rig for each call of the benchmark, so each call gets a new simulator and port.
// fw_prepare runs untimed before each fw_write, and only the write's wall time is handed to
// SetIterationTime. Failed queries are counted rather than stopping the run.
void BM_FirmwareUpload64KiB(benchmark::State& state) {
    Rig rig;
    qd::TQDDataArray tags(2);
    tags[0].Value = qd::kFirmwareBlockSize;
    tags[1].Text = FirmwareText();
    double seconds = 0;
    int64_t failures = 0;
    for (auto _ : state) {
        if (rig.Run("fw_prepare", {}) != 0) ++failures;
        const auto t0 = std::chrono::steady_clock::now();
        if (rig.Run("fw_write", tags) != 0) ++failures;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        seconds += s;
        state.SetIterationTime(s);
    }
    // Blocks equal iterations times the image size over the block size. With 3 iterations of 2048
    // blocks taking 2.4 s in all, that is 6144 / 2.4 = 2560 blocks a second.
    const double blocks = static_cast<double>(state.iterations()) * (qd::kFirmwareImageMax / qd::kFirmwareBlockSize);
    g_blocksPerSecond = blocks / seconds;
    state.counters["blocks_per_s"] = g_blocksPerSecond;
    state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_FirmwareUpload64KiB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The value stays 0 when the benchmark was filtered out, and then nothing is printed.
    if (g_blocksPerSecond > 0)
        std::printf("\nfirmware upload: %.0f blocks/s (expected at least 2000)\n", g_blocksPerSecond);
    return 0;
}
