// The shape of a receive ring, and where its packets lie in the application's address space.
#pragma once

#include "rx/buffer_size.h"
#include "rx/stream_options.h"

#include <cstdint>

namespace kestrova {

struct RingLayout {
    uint32_t rx_type = 0;
    Placement placement;
    WqeGeometry geometry;

    /// A stride as the receive queue sees it. In memory it is a header stride and a data stride.
    uint16_t device_stride = 0;
    /// 0 without a header area. For raw packets it includes the network header.
    uint16_t header_stride = 0;
    uint16_t data_stride = 0;
    /// 0 on a placement ring, where the adapter starts at the UDP payload.
    uint16_t network_header_length = 0;
    /// The leading bytes of an eCPRI packet that the adapter skips.
    uint16_t scatter_offset = 0;

    /// Null without a header area.
    uint8_t* header_start = nullptr;
    uint8_t* payload_start = nullptr;
    /// What the ring allocated itself.
    uint64_t allocated_bytes = 0;

    bool is_dpp() const { return placement.enabled(); }
    uint32_t positions() const { return placement_positions(geometry.strides(), placement.sequence_mask); }

    uint8_t* payload_at(uint32_t stride) const { return payload_start + uint64_t{stride} * data_stride; }

    uint8_t* header_at(uint32_t stride) const
    {
        return header_start ? header_start + uint64_t{stride} * header_stride : nullptr;
    }
};

} // namespace kestrova
