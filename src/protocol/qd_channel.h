// What the query engine needs of a byte transport and of time. The serial,
// D2XX and UDP channels implement IChannel; tests use fakes of both.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qd {

// Channel kinds as the settings file stores them.
enum class TChannelKind : int { Serial = 1, Udp = 2, Tcp = 3, D2xx = 4 };

// Where a UDP channel sends: an IPv4 address (host order) and a port.
struct TUdpTarget {
    uint32_t ip = 0;
    uint16_t port = 0;
    bool operator==(const TUdpTarget&) const = default;
};

class IChannel {
public:
    virtual ~IChannel() = default;

    virtual TChannelKind Kind() const = 0;

    // Opens with the parameters set on the concrete channel beforehand.
    // Returns false and fills `error` with a clear text when it cannot.
    virtual bool Open(std::string& error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Sends the whole stuffed frame. False when the channel is not open or
    // the write failed (the channel may then close itself).
    virtual bool Write(std::string_view bytes) = 0;

    // Whatever has arrived since the last call (a datagram channel returns
    // one datagram per call). Also probes that the device is still there: a
    // vanished adapter closes the channel, and IsOpen() turns false.
    virtual std::string Read() = 0;

    // "ip:port" of the sender of the bytes last returned by Read(); empty for
    // the serial channels.
    virtual std::string LastSender() const { return {}; }

    // Called by the channel when bytes arrive (so the engine can poll at once)
    // and when the line reports an error of its own (framing: 1101).
    std::function<void()> onBytesArrived;
    std::function<void(int errorCode)> onLineError;
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual uint64_t NowMs() const = 0;  // monotonic milliseconds
};

class TSteadyClock final : public IClock {
public:
    uint64_t NowMs() const override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
};

}  // namespace qd
