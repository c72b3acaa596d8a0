#include "tx/ring_tx_qlam.h"

#include "core/log.h"
#include "core/socket_address.h"
#include "device/cq_moderation.h"
#include "device/cqe.h"
#include "device/platform_services.h"
#include "device/queue_needs.h"
#include "tx/doorbell.h"
#include "util/saturate.h"

#include <utility>

namespace kestrova {
namespace {

/// As many as the send queue has entries, each of which may be a post of its own.
constexpr uint32_t cq_entry_count = 32768;

} // namespace

RingTXQLAM::RingTXQLAM(RingParams params, const RateCalculator& rate) : RingTX{std::move(params), rate} {}

platform::MemoryNeed RingTXQLAM::queue_need()
{
    // The doorbell may hold back every entry of the send queue.
    return completion_queue_need(cq_entry_count) + send_queue_need() +
           platform::resident_and_mapped(Doorbell::record_bytes(send_queue_entry_count()));
}

/// The first part of init, and its lines go under that name. It asks the adapter for nothing.
kvx_status_t RingTXQLAM::prepare()
{
    constexpr const char* name = "init";
    if (const kvx_status_t status = find_device(); status != KVX_OK) {
        KV_LOG_AS(name, warning, "Base RingTX initialization failed");
        return status;
    }
    source_.address =
        make_socket_address(parse_ipv4(params_.source_ip).value_or(in_addr{}), params_.source_port);
    destination_.address = params_.destination;

    if (const kvx_status_t status = rate_.calculate(device_->device_id()); status != KVX_OK) {
        KV_LOG_AS(name, warning, "failed calculating rate for device {}", device_->device_id());
        return status;
    }
    if (const kvx_status_t status = check_header_stride(); status != KVX_OK) {
        KV_LOG_AS(name, error, "Failed preparing header");
        return status;
    }
    if (const kvx_status_t status = claim_source_port(); status != KVX_OK) {
        KV_LOG_AS(name, critical, "Failed to init socket for {}", params_.source_ip);
        return status;
    }
    if (const kvx_status_t status = resolve_addresses(); status != KVX_OK) {
        KV_LOG_AS(name, error, "Failed preparing header");
        return status;
    }
    return KVX_OK;
}

kvx_status_t RingTXQLAM::init(TransmitRecord& statistics, ChannelRecord channel)
{
    shared_channel_ = std::move(channel);
    if (const kvx_status_t status = os_device_open(*device_, source_.address); status != KVX_OK) {
        KV_LOG(critical, "Failed to open device for addr {}", params_.source_ip);
        return status;
    }
    if (const kvx_status_t status = create_cq_sq(statistics); status != KVX_OK) {
        KV_LOG(debug, "Failed to create CQ/SQ");
        return status;
    }
    if (const kvx_status_t status = fill_headers(); status != KVX_OK) {
        KV_LOG(error, "Failed preparing header");
        return status;
    }
    return KVX_OK;
}

SendRate RingTXQLAM::send_rate() const
{
    return {.rate_kbps = rate_.rate_kbps(),
            .typical_packet_size = saturate<uint16_t>(uint128{rate_.timing().packet_size}),
            .burst_size = rate_.burst_bytes()};
}

kvx_status_t RingTXQLAM::create_cq_sq(TransmitRecord& statistics)
{
    if (!shared_channel_.channel) {
        if (const kvx_status_t status = device_->create_comp_channel(channel_); status != KVX_OK) {
            KV_LOG(error, "failed creating comp channel {}", status);
            return status;
        }
    }
    if (const kvx_status_t status =
            device_->create_cq(cq_entry_count, transmit_moderation(), completion_channel(), cq_);
        status != KVX_OK) {
        KV_LOG(error, "failed creating cql {}", status);
        return status;
    }
    if (const kvx_status_t status = device_->create_tis(tis_); status != KVX_OK) {
        KV_LOG(error, "failed creating TIS {}", status);
        return status;
    }
    if (const kvx_status_t status = device_->create_pp_sq(send_rate(), cq_->cqn, tis_->tisn, sq_);
        status != KVX_OK) {
        KV_LOG(error, "failed wq {}", status);
        return status;
    }
    KV_LOG(debug, "got prm cq buf {} sq buf {}", static_cast<const void*>(cq_->buffer),
           static_cast<const void*>(sq_->wqe_buffer));
    data_path_.emplace(device_->vendor_id(), device_->device_id(), *sq_, *cq_, rate_.dummy_interval(),
                       rate_.extra_dummy(), statistics);
    return KVX_OK;
}

kvx_status_t RingTXQLAM::claim_source_port()
{
    const kvx_status_t status = socket_.emplace(source_.address).connect();
    if (status == KVX_OK && params_.source_port == 0)
        source_.address.sin_port = socket_->flow_address().sin_port;
    return status;
}

/// A step of fill_headers, under whose name it logs, taken before the queues are made.
kvx_status_t RingTXQLAM::resolve_addresses()
{
    if (const kvx_status_t status =
            device_->resolve_address(source_.address, destination_.address, source_.mac, destination_.mac);
        status != KVX_OK) {
        KV_LOG_AS("fill_headers", critical, "Resolving MACs failed!");
        return status;
    }
    if (const in_addr& destination_ip = destination_.address.sin_addr; is_multicast(destination_ip))
        destination_.mac = multicast_mac(destination_ip);
    return KVX_OK;
}

kvx_status_t RingTXQLAM::fill_headers()
{
    const in_addr& destination_ip = destination_.address.sin_addr;
    const NetHeader header = fill_net_header({.source = source_,
                                              .destination = destination_,
                                              .vlan_id = device_->vlan_id(),
                                              .pcp = params_.qos.pcp,
                                              .dscp = params_.qos.dscp,
                                              .ecn = params_.ecn,
                                              .ttl = params_.ttl});
    KV_LOG(debug, "Resolved Src: {} to SrcMAC={} Dst: {} to DstMAC={} VLANId={}", params_.source_ip,
           mac_to_string(source_.mac), ip_to_string(destination_ip), mac_to_string(destination_.mac),
           device_->vlan_id());
    return prepare_headers(header);
}

const ChannelRecord& RingTXQLAM::completion_channel() const
{
    return shared_channel_.channel ? shared_channel_ : *channel_;
}

kvx_status_t RingTXQLAM::get_comp_channel(HANDLE* channel) const
{
    if (!channel)
        return KVX_ERR_PARAM_1;
    *channel = completion_channel().handle;
    return KVX_OK;
}

kvx_status_t RingTXQLAM::arm_cq(OVERLAPPED* overlapped)
{
    const kvx_status_t status = device_->pre_arm_cq(*cq_, completion_channel(), overlapped);
    if (status == KVX_OK)
        ring_arm_doorbell(*cq_, *cq_->consumer_counter);
    return status;
}

kvx_status_t RingTXQLAM::change_rate(const RateRecord& rate)
{
    if (rate.packet_size != 0) {
        rate_.set_params(rate);
        rate_.reset();
    }
    if (const kvx_status_t status = rate_.calculate(device_->device_id()); status != KVX_OK) {
        KV_LOG(warning, "Rate calculation change for {} Kbps failed",
               static_cast<double>(rate.bits_per_second) * 0.001);
        return status;
    }
    return device_->change_rate(*sq_, send_rate());
}

} // namespace kestrova
