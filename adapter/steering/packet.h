// A frame with all that the receiving side knows about it, and what it can be handed to.
#pragma once

#include "adapter/steering/frame.h"
#include "adapter/steering/match_fields.h"

#include <cstdint>
#include <span>

namespace nibx {

/// The state of a frame's checksums as it arrived. One that the frame does not have is neither good nor bad.
struct Integrity {
    // Bits, so that it is returned in a register: three bytes are put together on the stack, and reading
    // them back waits for the stores of the packet before.
    bool ipv4_good : 1 = false;
    bool udp_good : 1 = false;
    bool damaged : 1 = false;
};

struct Packet {
    explicit Packet(std::span<const uint8_t> bytes) : frame{bytes} {}

    Frame frame;
    MatchFields fields; ///< As of the last parse: rewriting the frame does not change them.
    Integrity integrity;
    uint32_t flow_tag = 0;
};

/// Where a rule can forward to: a flow table, or the receive queue behind a TIR.
class Destination {
public:
    /// May rewrite the packet, which is of no use to the caller afterwards.
    virtual void accept(Packet& packet) = 0;

protected:
    ~Destination() = default;
};

} // namespace nibx
