#include "sim/sim_options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace qd::sim {

namespace {

template <typename T>
bool Number(const std::string& text, T& out, int base = 10) {
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, out, base);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

// A share as a percentage ("20", "20%") of 0..100.
bool Share(std::string text, double& out) {
    if (!text.empty() && text.back() == '%') text.pop_back();
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || v < 0 || v > 100) return false;
    out = v / 100.0;
    return true;
}

}  // namespace

std::string SimUsage() {
    std::string models;
    for (const auto& m : AllModels()) models += (models.empty() ? "" : ", ") + std::string(m.name);
    return "usage: zelvarprog-sim [--udp ADDR:PORT] [--multicast GROUP] [--pty LINK] [--baud N]\n"
           "                      [--model M [--addr A] [--count N]]... [--keys N] [--events N] [--ring N]\n"
           "                      [--old-firmware] [--seed S] [--rc4 HEX128]\n"
           "                      [--drop P] [--corrupt P] [--delay MS]\n"
           "  --udp ADDR:PORT   answer UDP requests there (default 127.0.0.1:10235 when no --pty)\n"
           "  --multicast GROUP also answer requests to this IPv4 group on the UDP port\n"
           "  --pty LINK        an RS-485 bus on a pseudo-terminal, its path published as the link LINK\n"
           "  --baud N          pace the answers on the pseudo-terminal at N baud (10 bits a byte)\n"
           "  --model M         add a controller: " + models + " (default vi8)\n"
           "  --addr A          its RS-485 address, hexadecimal (default: the next free one from 0001;\n"
           "                    1..3F for the qd243)\n"
           "  --count N         N controllers of the last model at consecutive addresses\n"
           "  --keys N          keys in every controller's memory at start (default 0)\n"
           "  --events N        events in every controller's ring at start (default 200)\n"
           "  --ring N          event ring capacity (default: follows the memory split)\n"
           "  --old-firmware    the older answer forms of an early firmware\n"
           "  --seed S          seed of every random choice (default 1)\n"
           "  --rc4 HEX128      the 64-byte encryption table: encrypted requests are accepted\n"
           "  --drop P          lose P percent of the answers\n"
           "  --corrupt P       damage a byte in P percent of the answers\n"
           "  --delay MS        answer MS milliseconds late\n";
}

std::optional<TSimOptions> ParseSimOptions(const std::vector<std::string>& args, std::string& error, bool& help) {
    TSimOptions o;
    help = false;
    uint32_t keys = 0, events = 200, ring = 0, seed = 1;
    bool oldFirmware = false;
    std::optional<TCipherTable> cipher;
    // Controller groups as given: model, address (-1: next free), count.
    struct Group { TModelKind model; int address; int count; };
    std::vector<Group> groups;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            help = true;
            return std::nullopt;
        } else if (a == "--udp") {
            if (!value(v)) return std::nullopt;
            const auto colon = v.rfind(':');
            uint16_t port = 0;
            if (colon == std::string::npos || !Number(v.substr(colon + 1), port)) {
                error = "--udp wants ADDR:PORT, got \"" + v + "\"";
                return std::nullopt;
            }
            o.udp = true;
            o.udpAddress = v.substr(0, colon);
            o.udpPort = port;
        } else if (a == "--multicast") {
            if (!value(o.multicast)) return std::nullopt;
        } else if (a == "--pty") {
            if (!value(o.ptyLink)) return std::nullopt;
            o.pty = true;
        } else if (a == "--baud") {
            if (!value(v) || !Number(v, o.baud)) {
                if (error.empty()) error = "--baud wants a number, got \"" + v + "\"";
                return std::nullopt;
            }
        } else if (a == "--model") {
            if (!value(v)) return std::nullopt;
            const TModelSpec* m = FindModel(v);
            if (!m) {
                error = "unknown model \"" + v + "\"";
                return std::nullopt;
            }
            groups.push_back({m->kind, -1, 1});
        } else if (a == "--addr" || a == "--count") {
            if (!value(v)) return std::nullopt;
            if (groups.empty()) groups.push_back({TModelKind::Vi8, -1, 1});
            int n = 0;
            if (a == "--addr") {
                const bool qd243 = groups.back().model == TModelKind::Qd243;
                if (!Number(v, n, 16) || n < 1 || n > (qd243 ? 0x3F : 0xFAFF)) {
                    error = "--addr wants a hexadecimal address " + std::string(qd243 ? "1..3F" : "1..FAFF") +
                            ", got \"" + v + "\"";
                    return std::nullopt;
                }
                groups.back().address = n;
            } else {
                if (!Number(v, n) || n < 1 || n > 250) {
                    error = "--count wants 1..250, got \"" + v + "\"";
                    return std::nullopt;
                }
                groups.back().count = n;
            }
        } else if (a == "--keys" || a == "--events" || a == "--ring" || a == "--seed" || a == "--delay") {
            uint32_t n = 0;
            if (!value(v) || !Number(v, n)) {
                if (error.empty()) error = a + " wants a number, got \"" + v + "\"";
                return std::nullopt;
            }
            if (a == "--keys") keys = n;
            else if (a == "--events") events = n;
            else if (a == "--ring") ring = n;
            else if (a == "--seed") seed = n;
            else o.faults.delayMs = n;
        } else if (a == "--drop" || a == "--corrupt") {
            double share = 0;
            if (!value(v) || !Share(v, share)) {
                if (error.empty()) error = a + " wants a percentage 0..100, got \"" + v + "\"";
                return std::nullopt;
            }
            (a == "--drop" ? o.faults.drop : o.faults.corrupt) = share;
        } else if (a == "--rc4") {
            if (!value(v)) return std::nullopt;
            cipher = ParseCipherTable(v);
            if (!cipher) {
                error = "--rc4 wants 128 hexadecimal digits forming a permutation of 0..63";
                return std::nullopt;
            }
        } else if (a == "--old-firmware") {
            oldFirmware = true;
        } else {
            error = "unknown option \"" + a + "\"";
            return std::nullopt;
        }
    }
    if (ring != 0 && (ring < 2 || ring > 0xFFFF)) {
        error = "--ring wants 2..65535";
        return std::nullopt;
    }
    if (!o.udp && !o.pty) o.udp = true;
    if (!o.multicast.empty() && !o.udp) {
        error = "--multicast needs --udp";
        return std::nullopt;
    }
    if (groups.empty()) groups.push_back({TModelKind::Vi8, -1, 1});

    std::vector<int> used;
    int index = 0;
    for (const Group& g : groups) {
        const bool qd243 = g.model == TModelKind::Qd243;
        int next = g.address;
        for (int k = 0; k < g.count; ++k, ++index) {
            if (next < 0) {  // the next address nobody has
                next = 1;
                while (std::find(used.begin(), used.end(), next) != used.end()) ++next;
            }
            if (next > (qd243 ? 0x3F : 0xFAFF)) {
                error = "too many controllers for the address range";
                return std::nullopt;
            }
            TControllerConfig c;
            c.model = g.model;
            c.address = next;
            c.index = index;
            c.keys = keys;
            c.events = events;
            c.eventCapacity = ring;
            c.seed = seed;
            c.oldFirmware = oldFirmware;
            c.cipher = cipher;
            o.controllers.push_back(c);
            used.push_back(next);
            ++next;
        }
    }
    o.faults.seed = seed;
    return o;
}

}  // namespace qd::sim
