// The receive ring over a Device. Its memory is set up in ring_rx_qlam.cpp, with its queues; its flows are in
// ring_rx_flows.cpp, and those that go through a steering layout in ring_rx_layout_flows.cpp.
#pragma once

#include "device/device.h"
#include "device/flow_socket.h"
#include "rx/flow_key.h"
#include "rx/ring_memory.h"
#include "rx/ring_rx.h"
#include "rx/rx_handler.h"
#include "steering/steering_layout.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kestrova {

class RingRXQLAM final : public RingRX {
public:
    /// Writes the element count, the strides and the addresses of blocks that it allocated back into `attr`.
    RingRXQLAM(uint32_t rx_type, const sockaddr_in& nic_address, kvx_in_buffer_attr& attr,
               uint32_t timestamp_format, uint32_t flags);
    ~RingRXQLAM() override;

    kvx_status_t get_status() const override { return status_; }
    const RingLayout& layout() const override { return layout_; }

    kvx_status_t attach_flow(const kvx_in_flow_attr& flow) override;
    kvx_status_t detach_flow(const kvx_in_flow_attr& flow) override;
    kvx_status_t attach_flow_ex(const kvx_in_flow_attr_ex& flow) override;
    kvx_status_t detach_flow_ex(const kvx_in_flow_attr_ex& flow) override;
    bool has_queues() const override { return has_queues_.load(std::memory_order_acquire); }

    kvx_status_t get_comp_channel(HANDLE* handle) const override;
    kvx_status_t arm_cq(OVERLAPPED* overlapped) override;

    Polled poll(ChunkExtent& chunk, std::span<RxPacket> packets) override;
    Polled poll_dpp(ChunkExtent& chunk, std::span<RxPacket> packets) override;
    StrideCursor stride_cursor() const override { return queues_->handler->stride_cursor(); }

private:
    static constexpr uint32_t no_ecpri_rule = UINT32_MAX;

    /// In the order of their making, and released in reverse.
    struct Queues {
        CompletionChannel channel;
        CompletionQueue cq;
        ReceiveQueue rq;
        std::unique_ptr<RxHandler> handler;
    };

    /// The rule goes first, then the membership.
    struct RegularFlow {
        std::unique_ptr<FlowSocket> socket;
        FlowRule rule;
    };

    /// A flow that a steering layout attached, under the id that it gave. The ring holds on to the layout
    /// while the flow is attached, so that it can always take the flow down, also once clean-up has emptied
    /// the device resources.
    struct LayoutFlow {
        std::shared_ptr<steering::SteeringLayout> layout;
        uint32_t id = no_ecpri_rule;
    };

    kvx_status_t init_ring(kvx_in_buffer_attr& attr);
    kvx_status_t plan_strides(const kvx_in_buffer_attr& attr);
    void log_request(const kvx_in_buffer_attr& attr) const;

    // Everything from here on runs under the mutex.

    /// Makes sure that the queues exist and can take one more flow.
    kvx_status_t attach_flow_create_rq();
    kvx_status_t create_cq_rq(Queues& queues);
    kvx_status_t create_dpp_cq_rq(Queues& queues);
    bool create_rx_dp(Queues& queues);

    kvx_status_t attach_regular_flow(const kvx_in_flow_attr& flow);
    kvx_status_t detach_regular_flow(const kvx_in_flow_attr& flow);
    kvx_status_t attach_flow_ecpri(const kvx_in_flow_attr_ex& flow);
    kvx_status_t detach_flow_ecpri();
    kvx_status_t attach_flow_rtp_dynamic_hds(const kvx_in_flow_attr& flow);
    kvx_status_t detach_flow_rtp_dynamic_hds(const kvx_in_flow_attr& flow);
    void detach_layout_flows();

    /// Passes the status of an attach on. One that failed does not use up a placement ring's only flow.
    kvx_status_t note_attach(kvx_status_t status);

    const sockaddr_in nic_address_;
    const uint64_t attr_flags_;
    const uint32_t timestamp_format_;
    const uint32_t flags_;
    kvx_status_t status_ = KVX_ERR_INTERNAL;
    RingLayout layout_;

    std::shared_ptr<Device> device_;
    RingMemory memory_;

    std::mutex mutex_;
    /// Set once, under the mutex; has_queues_ publishes it to the threads that take no lock.
    std::unique_ptr<Queues> queues_;
    std::atomic<bool> has_queues_{false};
    std::unordered_map<kvx_in_flow_attr, RegularFlow, RegularFlowHash, SameFlow> regular_flows_;
    std::unordered_map<kvx_in_flow_attr, LayoutFlow, DynamicHdsFlowHash, SameFlow> dynamic_hds_flows_;
    /// At most one.
    LayoutFlow ecpri_flow_;
    bool has_taken_a_flow_ = false;
};

} // namespace kestrova
