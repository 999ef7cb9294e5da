// The protocol core's hot paths: payload encoding and decoding, building and
// stuffing a request, and the receiver over a long stream of answers.
#include <benchmark/benchmark.h>

#include <string>

#include "protocol/qd_com.h"
#include "protocol/qd_data.h"

namespace {

// Builds an unstuffed answer frame: two zero bytes, the sequence number, the byte 0xA3, the
// payload, then the checksum. Stuffing is left to the caller.
std::string AnswerFrame(uint8_t seq, std::string_view payload) {
    std::string frame = std::string("\0\0", 2) + char(seq) + '\xA3';
    frame.append(payload);
    // The checksum is the ones' complement of Fcs16 over everything before it, appended low byte
    // first. BM_FeedBytes counts a frame only when its check comes back 0, so a wrong checksum
    // here makes it fail with "frames lost".
    const auto fcs = static_cast<uint16_t>(~qd::Fcs16(frame));
    frame += static_cast<char>(fcs & 0xFF);
    frame += static_cast<char>(fcs >> 8);
    return frame;
}

// The 64-byte payload is built and assigned once, outside the loop, so only DecodeData is timed;
// byte i is i*13 truncated to a char, e.g. i=20 gives 260, stored as 4.
void BM_DecodeData(benchmark::State& state, const char* format) {
    qd::TAnswerBuffer buffer;
    std::string payload;
    for (int i = 0; i < 64; ++i) payload.push_back(static_cast<char>(i * 13));
    buffer.Assign(payload);
    for (auto _ : state) benchmark::DoNotOptimize(qd::DecodeData(buffer.bytes.data(), format));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_DecodeData, version_wwfbw, "wwfbw");
BENCHMARK_CAPTURE(BM_DecodeData, status_groups, "b(bbb)(bbb)(bbb)(bbb)(bbb)(bbb)(bbb)(bbb)");
BENCHMARK_CAPTURE(BM_DecodeData, fw_id_dddDDww, "dddD Dww dw");

// The same twelve values are encoded with each captured format; DoNotOptimize keeps the result
// from being discarded.
void BM_EncodeData(benchmark::State& state, const char* format) {
    const qd::TQDDataArray values = qd::MakeData({uint64_t{0x1122334455667788}, 0x01020304, 0x05060708, 1, 2, 3,
                                                  4, 5, 6, 7, 8, 9});
    for (auto _ : state) benchmark::DoNotOptimize(qd::EncodeData(format, values));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_EncodeData, write_key, "k dd bb bb bb bb b");
BENCHMARK_CAPTURE(BM_EncodeData, eth_settings, "wd d d d d w w");

void BM_BuildStuffedRequest(benchmark::State& state) {
    const std::string payload(static_cast<std::size_t>(state.range(0)), '\xFE');  // worst case: all escaped
    std::string out;
    // seq is pre-incremented each pass and wraps from 255 to 0 as a uint8_t; out is reused, so its
    // capacity is kept across iterations.
    uint8_t seq = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qd::BuildStuffedRequest(1, ++seq, 0x20, payload, nullptr, out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    // Bytes processed counts payload bytes only, not the larger stuffed output, so Arg(0) reports
    // zero bytes a second.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildStuffedRequest)->Arg(0)->Arg(17)->Arg(512);

void BM_BuildEncryptedRequest(benchmark::State& state) {
    qd::TCipherTable table{};
    // 37 and 64 share no factor, so the 64 entries form a permutation of 0..63; e.g. i=1 gives 48.
    for (int i = 0; i < 64; ++i) table[i] = static_cast<uint8_t>((i * 37 + 11) % 64);
    const std::string payload(17, '\x42');
    std::string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qd::BuildStuffedRequest(1, 0x11, 0x20, payload, &table, out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildEncryptedRequest);

// 1000 answers of the given payload length, stuffed, with a few bytes of line
// noise between them; every frame passes its checks.
void BM_FeedBytes(benchmark::State& state) {
    std::string stream;
    std::string payload;
    for (int i = 0; i < state.range(0); ++i) payload.push_back(static_cast<char>(i * 29));
    const int frames = 1000;
    // Each frame is stuffed on its own before the two noise bytes are appended; the whole stream
    // is built once, before timing starts.
    for (int i = 0; i < frames; ++i) stream += qd::StuffFrame(AnswerFrame(0x11, payload)) + "\x13\x37";
    int64_t good = 0;
    qd::TAnswerReceiver rx([&](int check, std::string_view) { good += check == 0; });
    rx.Expect(1, 0x11);
    for (auto _ : state) rx.FeedBytes(stream);
    // Every iteration feeds the full stream, so good must reach iterations × 1000; any shortfall
    // means frames were dropped or failed their checks.
    if (good != state.iterations() * frames) state.SkipWithError("frames lost");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_FeedBytes)->Arg(8)->Arg(64)->Arg(1000);

void BM_ProcessAnswerFrame(benchmark::State& state) {
    const std::string frame = AnswerFrame(0x11, std::string(24, '\x07'));
    // The frame is passed unstuffed, so this times the frame check alone, without the
    // byte-unstuffing done in FeedBytes.
    for (auto _ : state) benchmark::DoNotOptimize(qd::ProcessAnswerFrame(frame, 1, false, nullptr, {}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessAnswerFrame);

}  // namespace

BENCHMARK_MAIN();
