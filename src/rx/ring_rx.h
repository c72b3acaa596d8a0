// What a receive session needs of the ring that owns its memory, queues and flows.
#pragma once

#include "rx/ring_layout.h"
#include "rx/rx_packet.h"

#include <kestrova/kestrova.h>

#include <span>

namespace kestrova {

/// Flows may be attached and detached from any thread. Polling and arming belong to the stream's one driving
/// thread and take no lock.
class RingRX {
public:
    virtual ~RingRX() = default;

    /// How construction went. A ring whose status is not KVX_OK is only fit to be destroyed.
    virtual kvx_status_t get_status() const = 0;
    virtual const RingLayout& layout() const = 0;

    /// The first attach creates the queues, which then stay for the life of the ring.
    virtual kvx_status_t attach_flow(const kvx_in_flow_attr& flow) = 0;
    virtual kvx_status_t detach_flow(const kvx_in_flow_attr& flow) = 0;
    virtual kvx_status_t attach_flow_ex(const kvx_in_flow_attr_ex& flow) = 0;
    virtual kvx_status_t detach_flow_ex(const kvx_in_flow_attr_ex& flow) = 0;
    virtual bool has_queues() const = 0;

    /// Both answer KVX_ERR_NO_FLOW until the queues exist.
    virtual kvx_status_t get_comp_channel(HANDLE* handle) const = 0;
    virtual kvx_status_t arm_cq(OVERLAPPED* overlapped) = 0;

    /// These three need the queues. See RxHandler.
    virtual Polled poll(ChunkExtent& chunk, std::span<RxPacket> packets) = 0;
    virtual Polled poll_dpp(ChunkExtent& chunk, std::span<RxPacket> packets) = 0;
    virtual StrideCursor stride_cursor() const = 0;
};

} // namespace kestrova
