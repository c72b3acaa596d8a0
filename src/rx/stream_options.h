// What the attribute flags make of a stream. With a placement order the adapter puts each packet at the
// position that its sequence number names: direct packet placement, or DPP.
#pragma once

#include <kestrova/kestrova.h>

#include <cstdint>

namespace kestrova {

constexpr uint64_t rtp_placement_flag = KVX_IN_BUFFER_ATTER_STREAM_RTP_SEQN_PLACEMENT_ORDER;
constexpr uint64_t rtp_extended_placement_flag = KVX_IN_BUFFER_ATTER_STREAM_RTP_EXT_SEQN_PLACEMENT_ORDER;
constexpr uint64_t ecpri_placement_flag = KVX_IN_BUFFER_ATTER_EX_STREAM_ECPRI_SYMBOL_PRB_PLACEMENT_ORDER;
constexpr uint64_t placement_flags = rtp_placement_flag | rtp_extended_placement_flag | ecpri_placement_flag;

constexpr bool has_placement_order(uint64_t attr_flags)
{
    return (attr_flags & placement_flags) != 0;
}

/// The two options mean the same to a stream: its flows go through the device's split steering.
constexpr bool has_dynamic_hds(uint64_t attr_flags)
{
    return (attr_flags & (KVX_IN_BUFFER_ATTR_BUFFER_RTP_SMPTE_2110_20_DYNAMIC_HDS |
                          KVX_IN_BUFFER_ATTR_BUFFER_RTP_CSRC_FIELDS_DYNAMIC_HDS)) != 0;
}

/// The adapter's numbers for where it finds the sequence number.
enum class DppProtocol : uint8_t { rtp = 0, rtp_extended = 1, ecpri = 4, none = 5 };

struct Placement {
    DppProtocol protocol = DppProtocol::none;
    uint32_t sequence_mask = 0;

    constexpr bool enabled() const { return protocol != DppProtocol::none; }
};

constexpr Placement placement_of(uint64_t attr_flags)
{
    if (attr_flags & rtp_placement_flag)
        return {DppProtocol::rtp, 0xFFFF};
    if (attr_flags & rtp_extended_placement_flag)
        return {DppProtocol::rtp_extended, 0xFFFFFFFF};
    if (attr_flags & ecpri_placement_flag)
        return {DppProtocol::ecpri, 0x1FFF};
    return {};
}

/// The number of positions of a placement ring: it is bounded by its strides and by its sequence numbers.
constexpr uint32_t placement_positions(uint32_t strides, uint32_t sequence_mask)
{
    return sequence_mask < strides ? sequence_mask + 1 : strides;
}

} // namespace kestrova
