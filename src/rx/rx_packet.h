// What a poll of a receive queue reports. Completions are read in batches, so that the calls through the
// ring, the handler and the filler are paid for once for many packets.
#pragma once

#include <cstdint>

namespace kestrova {

struct RxPacket {
    /// As the adapter stored it: it is converted only when somebody asks for it.
    uint64_t raw_timestamp;
    uint32_t flow_tag;
    /// Where its per-packet info goes. Packets that extend a placement chunk backwards count down from the
    /// ring's last entry.
    uint32_t info_index;
    uint16_t size;
};

/// Why a poll stopped.
enum class PollResult : uint8_t {
    /// After a packet; more may be waiting.
    packet = 0,
    /// No completion is waiting.
    nothing = 1,
    /// A completion was consumed that delivers no packet.
    rejected = 2,
    /// After the last packet before the end of the receive buffer.
    end_of_buffer = 3,
    /// The waiting completion of a placement ring is no neighbour of the chunk. It starts the next one.
    gap = 4,
};

struct Polled {
    uint32_t packets;
    PollResult result;
};

/// What the polls of one chunk have gathered so far.
struct ChunkExtent {
    uint32_t packets = 0;
    uint64_t bytes = 0;
    /// On a placement ring: the sequence number at the chunk's front, and how many of its packets came in
    /// there.
    uint32_t first_sequence = 0;
    uint32_t prepended = 0;
};

/// Where the next packet of a striding queue lands.
struct StrideCursor {
    /// Strides of the WQEs finished since the start of the receive buffer.
    uint32_t before_wqe = 0;
    uint32_t used_in_wqe = 0;

    uint32_t index() const { return before_wqe + used_in_wqe; }
};

} // namespace kestrova
