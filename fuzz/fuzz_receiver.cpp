// Line garbage into the answer receiver, then every checked frame through
// answer processing (with and without a cipher table) and the decoders.
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string_view>

#include "device/qd_answer_texts.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_com.h"
#include "protocol/qd_data.h"

namespace {
// The table starts as the identity permutation. Each even index i is then swapped with (i*7+3)
// modulo the size: i=0 swaps entries 0 and 3, and i=2 swaps entries 2 and 17 when the table has
// more than 17 entries.
qd::TCipherTable MakeTable() {
    qd::TCipherTable t;
    std::iota(t.begin(), t.end(), uint8_t{0});
    for (std::size_t i = 0; i < t.size(); i += 2) std::swap(t[i], t[(i * 7 + 3) % t.size()]);
    return t;
}
const qd::TCipherTable kTable = MakeTable();
constexpr std::string_view kCommands[] = {"get_version", "get_status_arm", "get_event_raw",
                                          "get_st_zones", "get_reader_st", "write_keys_ptr",
                                          "get_fw_id", "QD243_get_version"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // An even first byte gives address 1. An odd one gives a negative odd address: 0x05 → (2|1)=3
    // → -3.
    const int address = (data[0] & 1) ? -static_cast<int>((data[0] >> 1) | 1) : 1;
    const std::string_view cmd = kCommands[data[1] % std::size(kCommands)];
    const bool withTable = data[1] & 0x80;
    const qd::TLogFn log = [](const std::string&) {};
    qd::TAnswerReceiver receiver([&](int check, std::string_view frame) {
        // Frames whose check is not 0 stop here, so only checked frames go on to answer
        // processing.
        if (check != 0) return;
        auto result = qd::ProcessAnswerFrame(frame, address, cmd == "write_keys_ptr",
                                             withTable ? &kTable : nullptr, log);
        if (result.outcome != qd::TAnswerResult::Outcome::Decode) return;
        // The decoders run only when a format exists for this command and this answer length.
        if (auto format = qd::FindAnswerFormat(cmd, result.answer.length)) {
            auto values = qd::DecodeData(result.answer.bytes.data(), *format);
            qd::ApplyAnswerDecoders(cmd, result.answer, values, log);
        }
    });
    // The whole second byte also goes to Expect, so the same byte sets the command, the table and
    // the receiver's expectation.
    receiver.Expect(address, data[1]);
    receiver.FeedBytes(data + 2, size - 2);
    return 0;
}
