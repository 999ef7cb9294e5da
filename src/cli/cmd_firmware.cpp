// firmware [--from-text] FILE: replaces a controller's firmware as the
// status tab does. A firmware file is checked first (it exists, it carries
// a model signature that fits the controller's family, it is not empty and
// not larger than 64 KiB); then "fw_prepare", the image in blocks through
// "fw_write", and "fw_update" start the new firmware. A firmware text (the
// clipboard form) is decoded first and its image checked the same way; a
// text cut short in its last group is refused.
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "cli/channel_session.h"
#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "cli/cli_text.h"
#include "cli/json_out.h"
#include "device/qd_firmware.h"
#include "device/qd_identify.h"
#include "device/qd_model.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"

namespace cli {

namespace {

constexpr int kFirmwareGroup = 2;
constexpr std::size_t kMaxFirmwareText = 1 << 20;  // Base64 of 64 KiB with line breaks fits easily
constexpr std::string_view kTextHeaderLf = "QDx_FW_UUE_v1:\n";
constexpr const char* kNoUpdateQD243 = "the QD2.43 has no firmware update";

std::string WithoutPrefix(const std::string& log) {
    constexpr std::string_view kPrefix = "QD_FWWrite: ";
    return log.starts_with(kPrefix) ? log.substr(kPrefix.size()) : log;
}

// The source handed to the upload: the file name, or the firmware text
// read from the file (a header ended by a bare line feed is taken as well).
bool ReadSource(const TCliOptions& o, std::string& source, std::string& signature, std::string& error) {
    const std::string& file = o.words.front();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        error = Quoted(file) + ": Файл не существует";
        return false;
    }
    if (!o.fromText) {
        const qd::TFirmwareSignature sig = qd::ReadFirmwareSignature(file);
        if (!sig.error.empty()) {
            error = Quoted(file) + ": " + sig.error;
            return false;
        }
        signature = sig.signature;
        source = file;
        return true;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text(kMaxFirmwareText + 1, '\0');
    if (in) in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (!in && !in.eof()) {
        error = Quoted(file) + ": cannot read the file";
        return false;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFirmwareText) {
        error = Quoted(file) + ": the firmware text is larger than " + std::to_string(kMaxFirmwareText) +
                " bytes";
        return false;
    }
    if (text.starts_with(kTextHeaderLf)) text.replace(0, kTextHeaderLf.size(), qd::kFirmwareTextHeader);
    if (!qd::IsFirmwareText(text)) {
        error = Quoted(file) + ": no firmware text (it starts with the line \"QDx_FW_UUE_v1:\")";
        return false;
    }
    source = std::move(text);
    return true;
}

// The model a get_version answer names, worked out as the window does.
struct TModelAnswer : qd::IIdentifyHost {
    explicit TModelAnswer(bool encryption) : encryption_(encryption) {}
    bool EncryptionOn() const override { return encryption_; }
    void ShowErrorBox(const std::string&, const std::string& text) override { error = text; }
    void SearchLog(const std::string&) override {}
    void ShowMarker(bool) override {}
    void ApplyModel(uint16_t modelCode, int, bool, bool) override { code = modelCode; }

    std::optional<uint16_t> code;
    std::string error;

private:
    bool encryption_;
};

class TFirmwareRun {
public:
    TFirmwareRun(const TCliOptions& o, std::string source, std::string signature)
        : o_(o),
          source_(std::move(source)),
          signature_(std::move(signature)),
          session_(o, [this](const qd::TQueryDone& d) { OnDone(d); }) {}

    int Run() {
        const int status = session_.Run([this] { Begin(); });
        if (status != 0) return status;
        return ok_ ? 0 : 1;
    }

private:
    enum class TStep { Identify, Prepare, Write, Update };

    qd::TQDEngine& Engine() { return session_.Engine(); }

    void Begin() {
        // One-byte addressing is the QD2.43's, which takes no firmware: it
        // would only answer "get_version" with NACK 2.
        if (Engine().GetAddress() < 0) return Stop({}, 0, kNoUpdateQD243);
        Submit(TStep::Identify, "get_version", {}, {});
    }

    void Submit(TStep step, std::string_view name, const qd::TQDDataArray& args, const qd::TQDDataArray& tags,
                std::optional<int> address = std::nullopt) {
        step_ = step;
        const int target = address.value_or(Engine().GetAddress());
        const int error = Engine().SubmitQuery(target, name, kFirmwareGroup, args, tags);
        // Refusals come back through OnDone; a channel that went away does not.
        if (error == qd::qderr_CannelNotOpened && !Engine().IsChannelOpen()) Stop(std::string(name), error);
    }

    void Prepare() {
        qd::TQDDataArray tags(1);
        tags[0].Value = qd::kFirmwareBlockSize;
        Submit(TStep::Prepare, "fw_prepare", {}, tags);
    }

    void OnDone(const qd::TQueryDone& d) {
        if (!d.Done || finished_ || d.Group == -1) return;
        if (o_.json) {
            std::printf("%s\n", JsonCompletion(d).c_str());
            std::fflush(stdout);
        }
        if (d.ErrorCode != 0) return Stop(d.CmdName, d.ErrorCode);
        switch (step_) {
            case TStep::Identify: return Identified(d);
            case TStep::Prepare: {
                qd::TQDDataArray tags(2);
                tags[0].Value = d.Tags.empty() ? qd::kFirmwareBlockSize : d.Tags[0].Value;
                tags[1].Text = source_;
                return Submit(TStep::Write, "fw_write", {}, tags);
            }
            case TStep::Write:
                if (d.Answer.size() >= 2) return Progress(d.Answer[0].Value, d.Answer[1].Value);
                EndProgress();
                {
                    qd::TQDDataArray args(1);  // [0]: start the new firmware
                    return Submit(TStep::Update, "fw_update", args, {}, d.Address);
                }
            case TStep::Update:
                if (!o_.json) std::printf("Обновление запущено ...\n");
                ok_ = true;
                return Finish();
        }
    }

    void Identified(const qd::TQueryDone& d) {
        TModelAnswer model(o_.cipher.has_value());
        qd::IdentifyController(model, d.Answer, d.ErrorCode);
        if (!model.error.empty()) return Stop("get_version", 0, model.error);
        if (!model.code) return Stop("get_version", 0, "the answer names no model");
        const uint16_t code = *model.code;
        const int family = qd::ModelCapsFor(code, qd::cap_Family);
        if (family == -2) return Stop({}, 0, kNoUpdateQD243);
        if (!qd::SignatureMatchesFamily(signature_, family)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", code);
            const std::string_view name = qd::ModelName(code);
            return Stop({}, 0,
                        "Сигнатура не совпадает с типом контроллера (file " + signature_ + ", controller " +
                            (name.empty() ? std::string(hex) : std::string(name) + " " + hex) + ")");
        }
        Prepare();
    }

    void Progress(uint64_t sent, uint64_t size) {
        if (o_.json || size == 0) return;
        if (isatty(STDERR_FILENO)) {
            std::fprintf(stderr, "\r Загружено %llu (%llu)", static_cast<unsigned long long>(sent),
                         static_cast<unsigned long long>(size));
            progressShown_ = true;
        } else {
            // A log gets a line at every tenth of the image.
            const uint64_t tenth = sent * 10 / size;
            if (tenth == lastTenth_ && sent != size) return;
            lastTenth_ = tenth;
            std::fprintf(stderr, " Загружено %llu (%llu)\n", static_cast<unsigned long long>(sent),
                         static_cast<unsigned long long>(size));
        }
        std::fflush(stderr);
    }

    void EndProgress() {
        if (progressShown_) std::fputc('\n', stderr);
        progressShown_ = false;
    }

    void Stop(const std::string& cmd, int error, const std::string& why = {}) {
        EndProgress();
        std::string message = "firmware: ";
        if (!cmd.empty()) message += cmd + ": ";
        message +=
            why.empty() ? "error " + std::to_string(error) + " (" + qd::QueryErrorText(error) + ")" : why;
        Fail(message);
        Finish();
    }

    void Finish() {
        finished_ = true;
        TChannelSession::Quit();
    }

    const TCliOptions& o_;
    const std::string source_;
    const std::string signature_;  // of the image: "QD_2", "QD_4", "QD_6" or "QD_8"
    TChannelSession session_;
    TStep step_ = TStep::Identify;
    bool finished_ = false;
    bool ok_ = false;
    bool progressShown_ = false;
    uint64_t lastTenth_ = 0;
};

}  // namespace

int RunFirmware(const TArgs& args) {
    const TCliOptions o = ParseCliOptions(kCmdFirmware, args);
    if (!o.error.empty()) return UsageError(o.error);

    // Everything that can be checked without the controller is checked
    // before the channel opens: nothing is sent for a file that would fail.
    std::string source, signature, error;
    if (!ReadSource(o, source, signature, error)) return Fail("firmware: " + error);
    std::string image, log;
    bool empty = false;
    const int loaded = qd::LoadFirmwareImage(source, image, log, &empty);
    if (loaded != qd::qderr_OK) {
        std::string why = Brief(WithoutPrefix(log));
        if (empty)
            why = "the image is empty";
        else if (loaded == qd::qderr_FileRead)
            why = "the image is larger than " + std::to_string(qd::kFirmwareImageMax) + " bytes";
        return Fail("firmware: " + Quoted(o.words.front()) + ": " + why);
    }
    if (o.fromText) {
        // The decoded image carries the model signature a file does.
        const qd::TFirmwareSignature sig = qd::ImageSignature(image);
        if (!sig.error.empty()) {
            std::string message = "firmware: ";
            message += Quoted(o.words.front());
            message += ": ";
            message += sig.error;
            return Fail(message);
        }
        signature = sig.signature;
    }

    int argc = 1;
    char name[] = "zelvarprog-cli";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TFirmwareRun run(o, std::move(source), std::move(signature));
    return run.Run();
}

}  // namespace cli
