// The far end of the line for end-to-end tests: cuts request frames out of
// the bytes a channel sent and builds answer frames for them. It knows the
// wire format only, not the program's engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/qd_com.h"

namespace e2e {

struct Request {
    int address = 0;  // two-byte addressing
    uint8_t sequence = 0;
    uint8_t code = 0;
    std::string payload;
};

// Every complete request (0xFD ... 0xFE with a good FCS) in `wire`.
inline std::vector<Request> ParseRequests(std::string_view wire) {
    std::vector<Request> out;
    std::string frame;
    bool inside = false, escape = false;
    for (char ch : wire) {
        const auto c = static_cast<uint8_t>(ch);
        if (c == qd::kFrameStart) {
            inside = true;
            escape = false;
            frame.clear();
        } else if (!inside) {
            continue;
        } else if (c == qd::kFrameEnd) {
            inside = false;
            if (frame.size() >= 6 && qd::Fcs16(frame) == qd::kFcsGood) {
                Request r;
                r.address = static_cast<uint8_t>(frame[0]) << 8 | static_cast<uint8_t>(frame[1]);
                r.sequence = static_cast<uint8_t>(frame[2]);
                r.code = static_cast<uint8_t>(frame[3]);
                r.payload = frame.substr(4, frame.size() - 6);
                out.push_back(r);
            }
        } else if (escape) {
            frame.push_back(static_cast<char>(0xFF - c));
            escape = false;
        } else if (c == qd::kFrameEscape) {
            escape = true;
        } else {
            frame.push_back(ch);
        }
    }
    return out;
}

// A stuffed answer: address field 00 00, the request's sequence, its code
// echoed, the payload, the FCS.
inline std::string AnswerFrame(const Request& to, std::string_view payload) {
    std::string frame("\x00\x00", 2);
    frame.push_back(static_cast<char>(to.sequence));
    frame.push_back(static_cast<char>(to.code));
    frame.append(payload);
    const auto fcs = static_cast<uint16_t>(~qd::Fcs16(frame));
    frame.push_back(static_cast<char>(fcs & 0xFF));
    frame.push_back(static_cast<char>(fcs >> 8));
    return qd::StuffFrame(frame);
}

// An 8-byte get_version answer ("wwfb"): two words, three bytes, one byte.
inline std::string VersionPayload(uint16_t first, uint16_t second) {
    std::string p;
    p.push_back(static_cast<char>(first & 0xFF));
    p.push_back(static_cast<char>(first >> 8));
    p.push_back(static_cast<char>(second & 0xFF));
    p.push_back(static_cast<char>(second >> 8));
    p.append("\x01\x02\x03\x04", 4);
    return p;
}

}  // namespace e2e
