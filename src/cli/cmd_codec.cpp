// `encode`: a command line -> the stuffed request frame in hex.
// `decode`: answer bytes in hex -> the checked, decoded answer as JSON.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/json_out.h"
#include "device/qd_answer_texts.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_cmdline.h"
#include "protocol/qd_com.h"
#include "protocol/qd_data.h"
#include "protocol/qd_errors.h"

namespace cli {

namespace {

struct CodecOptions {
    std::string addrText = "0001";
    int sequence = 1;
    std::optional<qd::TCipherTable> cipher;
    std::string cmd;                  // decode only
    std::vector<std::string> words;   // the command line, or the hex words
    std::string error;                // a usage error, when not empty

    const qd::TCipherTable* Cipher() const { return cipher ? &*cipher : nullptr; }
};

std::optional<int> ParseSequence(const std::string& text) {
    try {
        std::size_t used = 0;
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const long v = std::stol(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
        if (used + (hex ? 2 : 0) != text.size() || v < 0 || v > 255) return std::nullopt;
        return static_cast<int>(v);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Options may stand anywhere; a word after "--" is always part of the line.
CodecOptions ParseOptions(const Args& args, bool withCmd) {
    CodecOptions o;
    bool literal = false;
    for (std::size_t i = 0; i < args.size() && o.error.empty(); ++i) {
        const std::string& a = args[i];
        if (literal || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            o.words.push_back(a);
            continue;
        }
        if (a == "--") {
            literal = true;
            continue;
        }
        const bool known = a == "--addr" || a == "--seq" || a == "--rc4" || (withCmd && a == "--cmd");
        if (!known) {
            o.error = "unknown option " + a;
        } else if (i + 1 >= args.size()) {
            o.error = a + " needs a value";
        } else if (a == "--addr") {
            o.addrText = args[++i];
        } else if (a == "--cmd") {
            o.cmd = args[++i];
        } else if (a == "--seq") {
            const auto seq = ParseSequence(args[++i]);
            if (seq) o.sequence = *seq;
            else o.error = "--seq wants a number from 0 to 255 (decimal or 0x..): " + args[i];
        } else {
            o.cipher = qd::ParseCipherTable(args[++i]);
            if (!o.cipher) o.error = "--rc4 wants 128 hexadecimal digits, a permutation of 00..3F";
        }
    }
    return o;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

std::string WithoutBackgroundMark(std::string name) {
    if (!name.empty() && name[0] == '!') name.erase(0, 1);
    return name;
}

int Refused(const std::string& what, int code) {
    std::fprintf(stderr, "zelvarprog-cli: %s: %s\n", what.c_str(), qd::QueryErrorText(code).c_str());
    return 1;
}

void DebugLog(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The first frame ended by 0xFE, with its check result.
struct FirstFrame {
    bool found = false;
    int check = 0;
    std::string frame;
};

FirstFrame ReceiveFirstFrame(const std::string& bytes, int address, uint8_t sequence) {
    FirstFrame first;
    qd::TAnswerReceiver rx([&](int check, std::string_view frame) {
        if (first.found) return;
        first = {true, check, std::string(frame)};
    });
    rx.Expect(address, sequence);
    rx.FeedBytes(bytes);
    return first;
}

qd::TQDDataArray DecodeAnswer(const std::string& name, const qd::TAnswerBuffer& answer) {
    qd::TQDDataArray values;
    try {
        const auto format = qd::FindAnswerFormat(name, answer.length);
        if (!format) return values;
        values = qd::DecodeData(answer.bytes.data(), *format);
        qd::ApplyAnswerDecoders(name, answer, values, DebugLog);
    } catch (const std::exception& e) {
        DebugLog(e.what());
        values.clear();
    }
    return values;
}

int PrintDecoded(int error, int length, const qd::TQDDataArray& values) {
    const std::string line =
        JsonObject().Int("error", error).Int("length", length).Raw("answer", JsonValues(values)).Close();
    std::printf("%s\n", line.c_str());
    return error == 0 ? 0 : 1;
}

}  // namespace

int RunEncode(const Args& args) {
    const CodecOptions o = ParseOptions(args, false);
    if (!o.error.empty()) return UsageError(o.error);
    if (o.words.empty()) return UsageError("encode needs a command line");

    int address = 0;
    qd::TCommandLine line;
    try {
        address = qd::AddressFromText(o.addrText);
        line = qd::ParseCommandLine(Joined(o.words), qd::NowDateTime());
    } catch (const std::exception& e) {
        return UsageError(e.what());
    }
    if (line.address) address = *line.address;
    const std::string name = WithoutBackgroundMark(line.name);
    if (address == 0) return Refused(name + " (address 0)", qd::qderr_BadAddress);
    const auto request = qd::FindRequest(name);
    if (!request) return Refused(name, qd::qderr_CmdUnknown);

    std::string stuffed;
    try {
        const std::string payload = qd::EncodeData(request->format, line.args);
        const int error = qd::BuildStuffedRequest(address, static_cast<uint8_t>(o.sequence),
                                                  static_cast<uint8_t>(request->code & 0xFF), payload,
                                                  o.Cipher(), stuffed);
        if (error != qd::qderr_OK) return Refused(name, error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvarprog-cli: %s: %s\n", name.c_str(), e.what());
        return 1;
    }
    std::printf("%s\n", qd::BytesToHex(stuffed).c_str());
    return 0;
}

int RunDecode(const Args& args) {
    const CodecOptions o = ParseOptions(args, true);
    if (!o.error.empty()) return UsageError(o.error);
    if (o.cmd.empty()) return UsageError("decode needs --cmd NAME");
    if (o.words.empty()) return UsageError("decode needs the answer bytes in hex");

    int address = 0;
    std::string bytes;
    try {
        address = qd::AddressFromText(o.addrText);
        bytes = qd::HexToBytes(Joined(o.words));
    } catch (const std::exception& e) {
        return UsageError(e.what());
    }
    const std::string name = WithoutBackgroundMark(o.cmd);
    if (!qd::FindRequest(name)) return Refused(name, qd::qderr_CmdUnknown);

    const FirstFrame first = ReceiveFirstFrame(bytes, address, static_cast<uint8_t>(o.sequence));
    if (!first.found) {
        std::fprintf(stderr, "zelvarprog-cli: no complete frame (0xFD ... 0xFE) in the input\n");
        return 1;
    }
    if (first.check != qd::qderr_OK) return PrintDecoded(first.check, 0, {});

    const qd::TAnswerResult r =
        qd::ProcessAnswerFrame(first.frame, address, name == "write_keys_ptr", o.Cipher(), DebugLog);
    if (r.outcome != qd::TAnswerResult::Outcome::Decode) return PrintDecoded(r.error, r.answer.length, {});
    return PrintDecoded(r.error, r.answer.length, DecodeAnswer(name, r.answer));
}

}  // namespace cli
