// The entries of a send queue, as the adapter reads them.
#pragma once

#include "device/queue_records.h"
#include "util/byte_order.h"

#include <cstddef>
#include <cstdint>

namespace kestrova {

/// The op-mod stands in the highest byte and the opcode in the lowest, around the entry's index.
enum class WqeOperation : uint32_t {
    send = 0x0000'000A,
    /// Takes one packet's turn of the paced queue, and sends nothing.
    dummy = 0x0000'0023,
    /// Cuts one run of bytes into packets of the segment size.
    multi_packet = 0x0100'000E,
};

struct WqeCtrlSeg {
    static constexpr uint8_t completion_requested = 0x08;

    be32 operation_and_index;
    /// The queue's number, and the entry's length in segments of 16 bytes.
    be32 queue_and_size;
    uint8_t reserved_8[3];
    uint8_t flags;
    uint32_t reserved_12;
};

struct WqeEthSeg {
    static constexpr uint8_t compute_ip_checksum = 0x40;
    static constexpr uint8_t compute_udp_checksum = 0x80;

    uint32_t reserved_0;
    uint8_t checksum_flags;
    uint8_t reserved_5;
    /// The size of each packet of a multi-packet entry.
    be16 mss;
    uint32_t reserved_8;
    be16 inline_header_size;
    uint16_t reserved_14;
};

struct WqeDataSeg {
    be32 byte_count;
    be32 lkey;
    be64 address;
};

/// Chunks keep their gather entries in the adapter's own form, so that posting a packet is a plain copy.
using ScatterEntry = WqeDataSeg;

struct PacketScatterPair {
    ScatterEntry header;
    ScatterEntry payload;
};

struct SendWqe {
    WqeCtrlSeg control;
    WqeEthSeg ethernet;
    PacketScatterPair packet;
};

struct DummyWqe {
    WqeCtrlSeg control;
    PacketScatterPair packet;
};

struct MultiPacketWqe {
    WqeCtrlSeg control;
    WqeEthSeg ethernet;
    WqeDataSeg packets;
};

static_assert(sizeof(WqeCtrlSeg) == 16 && sizeof(WqeEthSeg) == 16 && sizeof(WqeDataSeg) == 16);
static_assert(offsetof(WqeCtrlSeg, flags) == 11 && offsetof(WqeEthSeg, mss) == 6);
static_assert(sizeof(SendWqe) == 64 && sizeof(DummyWqe) == 48 && sizeof(MultiPacketWqe) == 48);

/// A queue's size divides 2^16, so positions stay right across the wrap of the counter.
inline uint8_t* wqe_at(const SqRecord& sq, uint16_t counter)
{
    return sq.wqe_buffer + size_t{counter & (sq.wqe_count - 1)} * sq.wqe_stride;
}

} // namespace kestrova
