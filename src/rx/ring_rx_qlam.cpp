/*
 * Builds a receive ring and drives it. Construction finds the device, plans the strides and has
 * RingMemory provide the blocks and their mapping, leaving the outcome in status_. Completion
 * queue, receive queue and handler are made only when a flow is first attached, from the geometry
 * and strides in layout_ and the queue entry of memory_. From then on polling and arming go
 * through the handler in queues_. Destruction runs the other way: flows first, then a drain, then
 * the members.
 */
#include "rx/ring_rx_qlam.h"

#include "core/log.h"
#include "core/socket_address.h"
#include "device/cq_moderation.h"
#include "device/cqe.h"
#include "device/device_collection.h"
#include "device/device_ids.h"

#include <algorithm>
#include <bit>

namespace kestrova {
namespace {

/// The number is shared with an unrelated refusal, after which the public header names it.
constexpr kvx_status_t one_flow_only = KVX_ERR_UNKNOWN_STREAM;

// A failure is only logged, so the queue is still used, with whatever moderation it has. `name`
// puts the line under the caller.
void set_moderation(Device& device, uint32_t cqn, CqModeration moderation, const char* name)
{
    if (const auto status = device.set_cq_moderation(cqn, static_cast<uint16_t>(moderation.period),
                                                     static_cast<uint16_t>(moderation.count)))
        KV_LOG_AS(name, error, "failed setting CQ moderation {}", status);
}

// Cuts the queue's range into equal work entries. With 8 strides of 2048 bytes each covers 16384
// bytes, and entry 3 starts at offset 49152. The index is 64 bits wide, so the offset does not
// wrap in a large ring.
std::vector<WqeDescriptor> describe_wqes(const RingLayout& layout, const MemoryEntry& memory)
{
    const uint32_t wqe_bytes = layout.geometry.strides_per_wqe * layout.device_stride;
    std::vector<WqeDescriptor> descriptors;
    for (uint64_t i = 0; i < layout.geometry.wqe_count; ++i)
        descriptors.push_back(
            {reinterpret_cast<uintptr_t>(memory.address) + i * wqe_bytes, wqe_bytes, memory.lkey});
    return descriptors;
}

} // namespace

// Failures that come back as a status do not throw but end up in status_, so the caller must check
// get_status() before using the ring. The placement is set in the initializers because init_ring
// asks is_dpp() from its start.
RingRXQLAM::RingRXQLAM(uint32_t rx_type, const sockaddr_in& nic_address, kvx_in_buffer_attr& attr,
                       uint32_t timestamp_format, uint32_t flags)
    : nic_address_{nic_address},
      attr_flags_{attr.attr_flags},
      timestamp_format_{timestamp_format},
      flags_{flags},
      layout_{.rx_type = rx_type, .placement = placement_of(attr.attr_flags)}
{
    if (layout_.is_dpp())
        KV_LOG(info, "DPP is enabled, dpp protocol {}", static_cast<unsigned>(layout_.placement.protocol));
    status_ = init_ring(attr);
}

RingRXQLAM::~RingRXQLAM()
{
    // With the flows gone nothing more arrives, so the drain ends. The members follow: queues, keys, memory.
    detach_layout_flows();
    regular_flows_.clear();
    // A ring that never got its queues has nothing to drain.
    if (queues_)
        queues_->handler->cleanCq();
}

// The order matters: plan_strides asks the device for its header size and limits, and the memory
// is sized from the planned strides. `attr` is also an output, receiving the count of elements,
// the block addresses and the stride sizes.
kvx_status_t RingRXQLAM::init_ring(kvx_in_buffer_attr& attr)
{
    const std::string ip = ip_to_string(nic_address_.sin_addr);
    device_ = find_device_by_ip(ip);
    if (!device_) {
        KV_LOG(error, "failed finding device with ip {}", ip);
        return KVX_ERR_PARAM_2;
    }

    layout_.geometry = wqe_geometry(attr.num_of_elems, layout_.is_dpp());
    // The geometry of a striding ring may hold another number of strides than was asked for. It is
    // written back before the memory is sized, so the application and the sizing see the same
    // count.
    if (!layout_.is_dpp())
        attr.num_of_elems = layout_.geometry.strides();
    if (const auto status = plan_strides(attr))
        return status;

    log_request(attr);
    constexpr uint64_t packet_info =
        KVX_IN_BUFFER_ATTR_PACKET_INFO | KVX_IN_BUFFER_ATTR_SUB_BLOCK_PACKET_INFO;
    // Packet info may be asked for by either set of flags, and either one makes the entries count
    // in the weighing.
    const bool reports_packets = ((flags_ | attr_flags_) & packet_info) != 0;
    if (const auto status =
            memory_.allocate_memory(*device_, nic_address_.sin_addr, attr, layout_, reports_packets))
        return status;
    if (const auto status = memory_.create_memory_layout(*device_, layout_)) {
        KV_LOG(warning, "memory layout failed {}", status);
        return status;
    }

    // Reported only now because create_memory_layout may change both strides: data may grow to the
    // device stride, and a raw packet's header stride takes in the network header.
    attr.data->stride_size = layout_.data_stride;
    if (attr.hdr && attr.hdr->max_size != 0)
        attr.hdr->stride_size = layout_.header_stride;
    return KVX_OK;
}

// Works out the strides as planned, before any memory exists; create_memory_layout may still
// adjust them. A missing header block counts as a header of 0 bytes.
kvx_status_t RingRXQLAM::plan_strides(const kvx_in_buffer_attr& attr)
{
    constexpr const char* name = "init_ring";
    const bool dpp = layout_.is_dpp();
    layout_.network_header_length = dpp ? 0 : device_->get_network_header_size();

    const uint16_t header_size = attr.hdr ? attr.hdr->max_size : 0;
    const bool ecpri = layout_.rx_type == KVX_ECPRI_PLACEMENT;
    layout_.data_stride = attr.data->max_size;
    // An eCPRI header is not stored, so it has no stride. On a placement ring its length becomes
    // the scatter offset instead, which the device limits.
    layout_.header_stride = ecpri ? 0 : header_size;
    layout_.scatter_offset = ecpri && dpp ? header_size : 0;
    if (layout_.scatter_offset > device_->ibq_max_scatter_offset()) {
        KV_LOG_AS(name, error, "Header size exceeds max DPP scatter offset supported, {}>{}",
                  layout_.scatter_offset, device_->ibq_max_scatter_offset());
        return KVX_ERR_NOT_SUPPORTED;
    }

    // Summed in 32 bits and capped for a placement ring: 65600 bytes become 65535, where a bare
    // cast to 16 bits would give 64.
    const uint32_t packet_size = layout_.network_header_length + layout_.header_stride + layout_.data_stride;
    // A packet that does not fit the stride is refused with the sizing or with the pattern.
    layout_.device_stride = dpp ? static_cast<uint16_t>(std::min<uint32_t>(packet_size, UINT16_MAX))
                                : striding_stride(packet_size);
    KV_LOG_AS(name, debug, "net header len {} stride_sz {} hdr_stride_sz {} payload_stride_sz {}",
              layout_.network_header_length, layout_.device_stride, layout_.header_stride,
              layout_.data_stride);
    return KVX_OK;
}

void RingRXQLAM::log_request(const kvx_in_buffer_attr& attr) const
{
    constexpr const char* name = "allocate_memory";
    // An empty block stands in for a missing header, so its sizes are logged as 0.
    const kvx_in_memblock header = attr.hdr ? *attr.hdr : kvx_in_memblock{};
    KV_LOG_AS(name, debug, "rx_type {}, local addr {}, local port {} buffer_attr: num_of_elems {}",
              layout_.rx_type, ip_to_string(nic_address_.sin_addr), ntohs(nic_address_.sin_port),
              attr.num_of_elems);
    KV_LOG_AS(name, debug, "data_sz min/max {}/{}, hdr_sz min/max {}/{}, timestamp {} in_flags {}",
              attr.data->min_size, attr.data->max_size, header.min_size, header.max_size, timestamp_format_,
              attr_flags_);
}

// Called by each attach path with the lock held. The first call makes the queues and later ones
// find them. A striding ring then takes further flows, a placement ring none once a flow has been
// attached.
kvx_status_t RingRXQLAM::attach_flow_create_rq()
{
    if (queues_) {
        if (!layout_.is_dpp() || !has_taken_a_flow_)
            return KVX_OK;
        KV_LOG(error, "Only one flow can be attached to DPP = {}", one_flow_only);
        return one_flow_only;
    }

    // Queues that were made only in part are released here, and the next attach starts afresh.
    auto queues = std::make_unique<Queues>();
    if (const auto status = layout_.is_dpp() ? create_dpp_cq_rq(*queues) : create_cq_rq(*queues)) {
        KV_LOG(error, "create_cq/create_dpp_cq failed = {}", status);
        return status;
    }
    // The unique_ptr moves but the Queues object stays where it is, so references that the handler
    // holds into it remain valid.
    queues_ = std::move(queues);
    // Stored after queues_ is set and with release order, so a thread that reads the flag with
    // acquire order finds the queues complete.
    has_queues_.store(true, std::memory_order_release);
    return KVX_OK;
}

// Each step needs the one before: the completion queue reports to the channel, and the receive
// queue names the completion queue by its number. After a failure the caller drops what was made.
kvx_status_t RingRXQLAM::create_cq_rq(Queues& queues)
{
    if (const auto status = device_->create_comp_channel(queues.channel)) {
        KV_LOG(error, "failed creating comp channel {}", status);
        return status;
    }
    const CqModeration moderation = receive_moderation();
    // queue_need weighs the same rounded count, so the two must change together.
    const uint32_t entries = std::bit_ceil(layout_.geometry.strides());
    if (const auto status = device_->create_cq(entries, moderation, *queues.channel, queues.cq)) {
        KV_LOG(error, "failed creating cql {}", status);
        return status;
    }
    const StridingRqAttributes attributes{.stride_size = layout_.device_stride,
                                          .strides_per_wqe = layout_.geometry.strides_per_wqe,
                                          .cqn = queues.cq->cqn,
                                          .wqe_count = layout_.geometry.wqe_count};
    if (const auto status = device_->create_striding_rq(attributes, queues.rq)) {
        KV_LOG(error, "failed wq {}", status);
        return status;
    }
    set_moderation(*device_, queues.cq->cqn, moderation, __func__);
    return create_rx_dp(queues) ? KVX_OK : KVX_ERR_DEVICE_NOT_FOUND;
}

// Unlike a striding queue, which gets its memory through the handler's descriptors, this one is
// given the key of the whole range and the number of strides at creation. The count of completions
// is not rounded up.
kvx_status_t RingRXQLAM::create_dpp_cq_rq(Queues& queues)
{
    if (const auto status = device_->create_comp_channel(queues.channel)) {
        KV_LOG(error, "failed creating comp channel {}", status);
        return status;
    }
    if (const auto status = device_->create_dpp_cq(layout_.geometry.strides(), *queues.channel, queues.cq)) {
        KV_LOG(error, "failed creating cql {}", status);
        return status;
    }
    const DppRqAttributes attributes{.stride_size = layout_.device_stride,
                                     .stride_count = layout_.geometry.strides(),
                                     .cqn = queues.cq->cqn,
                                     .wire_protocol = static_cast<uint8_t>(layout_.placement.protocol),
                                     .lkey = memory_.queue_entry().lkey,
                                     .scatter_offset = layout_.scatter_offset};
    if (const auto status = device_->create_dpp_rq(attributes, queues.rq)) {
        KV_LOG(error, "failed wq {}", status);
        return status;
    }
    set_moderation(*device_, queues.cq->cqn, default_cq_moderation, __func__);
    return create_rx_dp(queues) ? KVX_OK : KVX_ERR_DEVICE_NOT_FOUND;
}

// Last step of both kinds of queue. Its callers turn false into KVX_ERR_DEVICE_NOT_FOUND,
// whichever check failed.
bool RingRXQLAM::create_rx_dp(Queues& queues)
{
    if (!is_adapter_vendor(device_->vendor_id())) {
        KV_LOG(critical, "vendor id {} is not supported by Kestrova, please contact support",
               device_->vendor_id());
        return false;
    }
    if (device_->device_id() < min_data_path_device_id) {
        KV_LOG(critical, "device id {}  is not supported by Kestrova, please contact support",
               device_->device_id());
        return false;
    }
    if (queues.cq->consumer_counter) {
        KV_LOG(error,
               "This CQ is already used by a different session!, please attach this flow to that session. "
               "cq num is {} cq idx is {}",
               queues.cq->cqn, reinterpret_cast<uintptr_t>(queues.cq->consumer_counter));
        return false;
    }

    // The handler is built on the receive and completion queues, so both must exist by now and
    // must outlive it.
    const WqeGeometry& geometry = layout_.geometry;
    if (layout_.is_dpp())
        queues.handler = std::make_unique<RxHandlerDpp>(*queues.rq, *queues.cq, geometry.strides(),
                                                        layout_.placement.sequence_mask);
    else
        queues.handler = std::make_unique<RxHandler>(
            *queues.rq, *queues.cq, describe_wqes(layout_, memory_.queue_entry()), geometry.strides_per_wqe);
    KV_LOG(debug, "using {} strides with {} wqes, each stride size is {} rx_dp {}", geometry.strides_per_wqe,
           geometry.wqe_count, layout_.device_stride, static_cast<void*>(queues.handler.get()));
    return true;
}

kvx_status_t RingRXQLAM::get_comp_channel(HANDLE* handle) const
{
    if (!handle)
        return KVX_ERR_PARAM_1;
    // Guards the access to queues_, which is null until the first attach has made the queues.
    if (!has_queues())
        return KVX_ERR_NO_FLOW;
    *handle = queues_->channel->handle;
    return KVX_OK;
}

kvx_status_t RingRXQLAM::arm_cq(OVERLAPPED* overlapped)
{
    if (!has_queues())
        return KVX_ERR_NO_FLOW;
    // The caller's OVERLAPPED is handed over before the doorbell is rung. If that fails the
    // doorbell stays untouched and the queue is not armed.
    if (const auto status = device_->pre_arm_cq(*queues_->cq, *queues_->channel, overlapped))
        return status;
    // Passes the handler's own counter, so the arming reflects how far this ring has polled.
    ring_arm_doorbell(*queues_->cq, queues_->handler->consumer_counter());
    return KVX_OK;
}

// Neither this nor poll_dpp tests which handler create_rx_dp made; the caller has to choose by
// layout().is_dpp().
Polled RingRXQLAM::poll(ChunkExtent& chunk, std::span<RxPacket> packets)
{
    return queues_->handler->poll_cqe(chunk, packets);
}

Polled RingRXQLAM::poll_dpp(ChunkExtent& chunk, std::span<RxPacket> packets)
{
    return queues_->handler->poll_cqe_dpp(chunk, packets);
}

} // namespace kestrova
