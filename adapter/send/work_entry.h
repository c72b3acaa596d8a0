// The 64-byte entry of a send queue.
#pragma once

#include "util/byte_order.h"

#include <cstddef>
#include <cstdint>

namespace nibx {

enum class SendOpcode : uint8_t { packet = 0x0A, multi_packet = 0x0E, dummy = 0x23 };

struct DataSegment {
    kestrova::be32 length;
    kestrova::be32 key;
    kestrova::be64 address;
};

struct SendEntry {
    static constexpr uint8_t completion_flag = 0x08;
    static constexpr uint8_t ipv4_checksum_flag = 0x40;
    static constexpr uint8_t udp_checksum_flag = 0x80;
    /// The control segment and the Ethernet segment.
    static constexpr uint32_t leading_segments = 2;

    uint8_t modifier;
    uint8_t counter_bytes[2];
    SendOpcode opcode;
    /// The queue's number above the count of 16-byte segments.
    kestrova::be32 queue_and_size;
    uint8_t reserved0[3];
    uint8_t flags;
    uint8_t reserved1[4];

    // A dummy entry has data segments from here on, which are never read.
    uint8_t reserved2[4];
    uint8_t checksum_flags;
    uint8_t reserved3;
    /// The size of the packets that a multi-packet entry is cut into.
    kestrova::be16 packet_size;
    uint8_t reserved4[4];
    kestrova::be16 inline_size;
    uint8_t reserved5[2];

    DataSegment data[2];

    uint16_t counter() const { return kestrova::load_big_endian<uint16_t>(counter_bytes); }
    uint32_t queue_number() const { return queue_and_size >> 8; }
    uint32_t segment_count() const { return queue_and_size & 0xFF; }
    bool wants_completion() const { return (flags & completion_flag) != 0; }
};

static_assert(sizeof(SendEntry) == 64 && offsetof(SendEntry, data) == 32);

} // namespace nibx
