// Text that reaches the program from the operator and from files: command
// lines, key list files of both kinds, firmware texts, raw event records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/qd_event.h"
#include "device/qd_firmware.h"
#include "keys/key_files.h"
#include "keys/key_table.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_cmdline.h"
#include "protocol/qd_data.h"

// The first byte chooses one of five parsers and the rest of the input is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0:
        try {
            // The date and time are fixed, so the same input parses the same way on every run.
            const auto line = qd::ParseCommandLine(text, qd::EncodeDateTime(2021, 8, 16, 18, 1, 39));
            std::string name = line.name;
            // A leading '!' is removed before the request lookup, so "!name" reaches the same
            // encoder as "name".
            if (!name.empty() && name[0] == '!') name.erase(0, 1);
            // The arguments are encoded only when the name is a known request. Only ConvertError
            // and FormatError are caught, so any other exception escapes and is reported as a
            // crash.
            if (auto request = qd::FindRequest(name)) (void)qd::EncodeData(request->format, line.args);
        } catch (const qd::ConvertError&) {
        } catch (const qd::FormatError&) {
        }
        break;
    case 1: {
        qd::TKeyTable table;
        (void)qd::ParseKeyTextFile(text, "fuzz.txt", table);
        (void)qd::KeyTextFileContent(table);
        break;
    }
    case 2: {
        qd::TKeyTable table;
        (void)qd::ParsePersonnelFile(text, table);
        break;
    }
    case 3: {
        std::string image, error;
        (void)qd::LoadFirmwareImage(std::string(qd::kFirmwareTextHeader) + std::string(text), image, error);
        (void)qd::Base64DecodeText(text);
        break;
    }
    default:
        (void)qd::DecodeEvent(text);
        (void)qd::EventRawHex(text);
        break;
    }
    return 0;
}
