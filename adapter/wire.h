// What a port is plugged into.
#pragma once

#include "platform/network.h"

#include <cstdint>
#include <memory>
#include <span>

namespace nibx {

/// An Ethernet frame without its check sequence, with its VLAN tag in place.
struct WireFrame {
    std::span<const uint8_t> bytes;
    /// Its checksums need no check: this host summed it, or handed it over before summing.
    bool checksums_trusted = false;
};

class FrameSink {
public:
    /// The bytes are hostile, and valid during the call only.
    virtual void deliver(std::span<const WireFrame> frames) = 0;

    /// The host would not send so many frames, for this reason: an errno.
    virtual void refused(int error, size_t frames) = 0;

protected:
    ~FrameSink() = default;
};

/// Used under its port's lock, and no call waits for long, unless it says otherwise.
class Wire {
public:
    /// No batch is longer.
    static constexpr size_t max_batch = 32;

    virtual ~Wire() = default;

    /// Whether others share it, who would suffer from a burst.
    virtual bool is_real() const = 0;

    /// From now on frames are wanted. Refuses when the host does. The one call that may take milliseconds: it
    /// is made under the driver's mutex alone, so that the port goes on sending meanwhile.
    virtual void listen() {}

    /// Gives back what listening takes, and forgets the frames that wait. For a port without a thread.
    virtual void stop_listening() {}

    /// Returns how many of the frames it could not send, each of which it tells `sink` of: those that the
    /// host refused, and those behind a queue that stayed full. Frames that come straight back go to `sink`.
    virtual size_t send(std::span<const WireFrame> frames, FrameSink& sink) = 0;

    /// Hands over a batch of what has arrived, and returns its length.
    virtual size_t receive(FrameSink&) { return 0; }

    /// How many frames were lost since the last call because the port did not take them in time.
    virtual uint64_t take_overruns() { return 0; }
};

/// What the port sends, it receives.
class InProcessWire final : public Wire {
public:
    bool is_real() const override { return false; }

    size_t send(std::span<const WireFrame> frames, FrameSink& sink) override
    {
        sink.deliver(frames);
        return 0;
    }
};

/// The wire of one of the host's interfaces. Throws std::runtime_error with the reason why it cannot be had.
std::unique_ptr<Wire> open_interface_wire(const kestrova::platform::NetworkAdapter& adapter);

} // namespace nibx
