// `encode`: a command line -> the stuffed request frame in hex.
// `decode`: answer bytes in hex -> the checked, decoded answer as JSON.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "cli/cli_text.h"
#include "cli/json_out.h"
#include "device/qd_answer_fields.h"
#include "device/qd_answer_texts.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_cmdline.h"
#include "protocol/qd_com.h"
#include "protocol/qd_data.h"
#include "protocol/qd_errors.h"

namespace cli {

namespace {

// This gives a null table when no cipher option was given.
const qd::TCipherTable* CipherOf(const TCliOptions& o) { return o.cipher ? &*o.cipher : nullptr; }

// Without an address option, the text "0001" is parsed.
std::string AddressText(const TCliOptions& o) { return o.addrText.empty() ? "0001" : o.addrText; }

std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// "!get_mode" becomes "get_mode", so the lookup and the answer formats use the bare name.
std::string WithoutBackgroundMark(std::string name) {
    if (!name.empty() && name[0] == '!') name.erase(0, 1);
    return name;
}

// The address is passed to QueryErrorText; callers that have no parsed address use 1.
int Refused(const std::string& name, int code, const std::string& note = {}, int address = 1) {
    return Fail(Quoted(name) + note + ": " + qd::QueryErrorText(code, address));
}

void DebugLog(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The first frame ended by 0xFE, with its check result.
struct TFirstFrame {
    // Holds the first frame the receiver completed, with its check result. Found stays false when
    // the input contains no complete frame.
    bool found = false;
    int check = 0;
    std::string frame;
};

TFirstFrame ReceiveFirstFrame(const std::string& bytes, int address, uint8_t sequence) {
    TFirstFrame first;
    // Only the first completed frame is kept; later frames in the input are ignored.
    qd::TAnswerReceiver rx([&](int check, std::string_view frame) {
        if (first.found) return;
        first = {true, check, std::string(frame)};
    });
    rx.Expect(address, sequence);
    rx.FeedBytes(bytes);
    return first;
}

// The values of an answer; nothing when no format fits its length or a
// decoder failed.
std::optional<qd::TQDDataArray> DecodeAnswer(const std::string& name, const qd::TAnswerBuffer& answer) {
    try {
        // The format is chosen by the command name together with the answer length, so a wrong
        // length finds none.
        const auto format = qd::FindAnswerFormat(name, answer.length);
        if (!format) return std::nullopt;
        qd::TQDDataArray values = qd::DecodeData(answer.bytes.data(), *format);
        // A decoder that throws is caught below, and the message is logged to stderr.
        qd::ApplyAnswerDecoders(name, answer, values, DebugLog);
        return values;
    } catch (const std::exception& e) {
        DebugLog(Brief(e.what()));
        return std::nullopt;
    }
}

// The JSON object is printed in every case; the status says whether the
// frame passed its checks and was decoded. Named answer items follow the
// positional answer, as in the query mode.
int PrintDecoded(const std::string& name, int error, int length, const qd::TQDDataArray& values, bool decoded) {
    TJsonObject o;
    // "fields" is added only when the error is 0 and names are known for this command's values.
    o.Int("error", error).Int("length", length).Raw("answer", JsonValues(values));
    if (error == 0)
        if (auto fields = qd::NameAnswerFields(name, values)) o.Raw("fields", JsonFields(*fields));
    const std::string line = o.Close();
    std::printf("%s\n", line.c_str());
    // The exit code is 0 only when the frame passed its checks and its values were decoded.
    return error == 0 && decoded ? 0 : 1;
}

}  // namespace

int RunEncode(const TArgs& args) {
    const TCliOptions o = ParseCliOptions(kCmdEncode, args);
    if (!o.error.empty()) return UsageError(o.error);

    int address = 0;
    qd::TCommandLine line;
    try {
        // The address option is parsed first; an address written in the command line replaces it
        // below.
        address = qd::AddressFromText(AddressText(o));
        line = qd::ParseCommandLine(Joined(o.words), qd::NowDateTime());
    } catch (const std::exception& e) {
        return UsageError(Brief(e.what()));
    }
    if (line.address) address = *line.address;
    const std::string name = WithoutBackgroundMark(line.name);
    // Address 0 is refused whether it came from the option or from the command line.
    if (address == 0) return Refused(name, qd::qderr_BadAddress, " (address 0 is not allowed)", 0);
    const auto request = qd::FindRequest(name);
    if (!request) return Refused(name, qd::qderr_CmdUnknown);

    std::string stuffed;
    try {
        const std::string payload = qd::EncodeData(request->format, line.args);
        // The sequence number and the command code are cut to one byte each for the frame.
        const int error = qd::BuildStuffedRequest(address, static_cast<uint8_t>(o.sequence),
                                                  static_cast<uint8_t>(request->code & 0xFF), payload,
                                                  CipherOf(o), stuffed);
        if (error != qd::qderr_OK) return Refused(name, error, {}, address);
    } catch (const std::exception& e) {
        return Fail(Quoted(name) + ": " + Brief(e.what()));
    }
    // The stuffed frame is printed as hex on a single line.
    std::printf("%s\n", qd::BytesToHex(stuffed).c_str());
    return 0;
}

int RunDecode(const TArgs& args) {
    const TCliOptions o = ParseCliOptions(kCmdDecode, args);
    if (!o.error.empty()) return UsageError(o.error);

    int address = 0;
    std::string bytes;
    try {
        address = qd::AddressFromText(AddressText(o));
        // All the words are joined before hex decoding, so the bytes may be split across
        // arguments.
        bytes = qd::HexToBytes(Joined(o.words));
    } catch (const std::exception& e) {
        return UsageError(Brief(e.what()));
    }
    const std::string name = WithoutBackgroundMark(o.cmd);
    // An unknown command name is refused before any frame is looked at.
    if (!qd::FindRequest(name)) return Refused(name, qd::qderr_CmdUnknown);

    const TFirstFrame first = ReceiveFirstFrame(bytes, address, static_cast<uint8_t>(o.sequence));
    if (!first.found) return Fail("no complete frame (0xFD ... 0xFE) in the input");
    // When the frame check fails, the JSON carries that check code, length 0 and no values, and
    // the exit code is 1.
    if (first.check != qd::qderr_OK) return PrintDecoded(name, first.check, 0, {}, false);

    // The encrypted block reports its problems (unknown algorithm, block
    // check, no table) through the log: any of them fails the frame.
    bool blockProblem = false;
    // The third argument is true only for write_keys_ptr. Every log line from this call marks the
    // block as failed.
    const qd::TAnswerResult r = qd::ProcessAnswerFrame(first.frame, address, name == "write_keys_ptr",
                                                       CipherOf(o), [&](const std::string& line) {
                                                           blockProblem = true;
                                                           DebugLog(line);
                                                       });
    // An outcome other than Decode fails. Its error falls back to qderr_RxUnreadable when the
    // frame itself reported OK.
    if (r.outcome != qd::TAnswerResult::Outcome::Decode)
        return PrintDecoded(name, r.error != qd::qderr_OK ? r.error : qd::qderr_RxUnreadable, r.answer.length, {},
                            false);
    const std::optional<qd::TQDDataArray> values = DecodeAnswer(name, r.answer);
    const bool decoded = values.has_value() && !blockProblem;
    // The JSON says why a frame that passed its checks fails the run.
    int error = r.error;
    // When there is no format for the answer length, the error is qderr_RxLength. A block problem
    // or a decoder failure gives qderr_RxUnreadable.
    if (error == qd::qderr_OK && !decoded)
        error = !blockProblem && !qd::FindAnswerFormat(name, r.answer.length) ? qd::qderr_RxLength
                                                                             : qd::qderr_RxUnreadable;
    return PrintDecoded(name, error, r.answer.length, values.value_or(qd::TQDDataArray{}), decoded);
}

}  // namespace cli
