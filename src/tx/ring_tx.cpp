#include "tx/ring_tx.h"

#include "core/log.h"
#include "device/device_collection.h"
#include "device/platform_services.h"
#include "util/bits.h"
#include "util/udp_headers.h"

#include <array>
#include <cstring>
#include <utility>

namespace kestrova {

uint64_t header_stride_size(uint16_t network_header_length, uint32_t max_app_header_size)
{
    return align_up(uint64_t{network_header_length} + max_app_header_size, get_cacheline_size());
}

RingTX::RingTX(RingParams params, const RateCalculator& rate)
    : params_{std::move(params)},
      rate_{rate},
      // Audio has dummies behind every packet.
      multi_packet_{params_.multi_packet && rate.timing().rate_factor == 0}
{}

RingTX::~RingTX()
{
    pattern_key_.release();
    if (header_key_.release() != KVX_OK)
        KV_LOG(error, "Failed dereg mem for lkey {}", headers_.lkey);
}

kvx_status_t RingTX::find_device()
{
    device_ = find_device_by_ip(params_.source_ip);
    if (!device_) {
        KV_LOG_AS("init", error, "failed finding device with ip {}", params_.source_ip);
        return KVX_ERR_DEVICE_NOT_FOUND;
    }
    KV_LOG_AS("init", debug, "{}", multi_packet_ ? "MP_WQE enabled for ring" : "MP_WQE disabled for ring");
    return KVX_OK;
}

kvx_status_t RingTX::check_header_stride() const
{
    const uint64_t stride =
        header_stride_size(network_header_size(device_->vlan_id()), params_.max_app_header_size);
    if (stride <= UINT16_MAX)
        return KVX_OK;
    KV_LOG_AS("prepare_headers", error, "header stride {} cannot be more than {}", stride, UINT16_MAX);
    return KVX_ERR_INVALID_ARGUMENT;
}

/// The stride was held to 16 bits by check_header_stride, before the queues were made.
kvx_status_t RingTX::prepare_headers(const NetHeader& header)
{
    const uint64_t stride = header_stride_size(header.length, params_.max_app_header_size);
    KV_LOG(debug, "network len {} max_usr_hdr {} stride length is {}", header.length,
           params_.max_app_header_size, stride);

    const uint64_t count = params_.header_stride_count;
    header_allocator_ = init_large_pages();
    uint8_t* const area = count <= UINT32_MAX
                              ? header_allocator_->simpleNewAlloc(stride * count, header_bytes_allocated_)
                              : nullptr;
    if (!area) {
        KV_LOG(error, "no memory for {} header strides", count);
        return KVX_ERR_OUT_OF_MEMORY;
    }
    for (uint64_t slot = 0; slot < count; ++slot)
        std::memcpy(area + slot * stride, header.bytes.data(), header.length);

    if (const kvx_status_t status = reg_mem(area, header_bytes_allocated_, header_key_); status != KVX_OK) {
        KV_LOG(error, "Headers registration failed ret = {}", status);
        return status;
    }
    headers_ = {area, header_key_->lkey, header.length, static_cast<uint16_t>(stride)};
    KV_LOG(
        debug,
        "done preparing raw network header in address {} with size {} lkey {:#x} total header allocated {}",
        static_cast<const void*>(area), stride * count, headers_.lkey, count);
    return KVX_OK;
}

kvx_status_t RingTX::reg_mem(void* address, uint64_t length, MemRegistration& key)
{
    if (const kvx_status_t status = device_->create_direct_mkey(address, length, false, key);
        status != KVX_OK)
        KV_LOG(error, "Memory registration failed = {}", status);
    return key->lkey != 0 ? KVX_OK : KVX_ERR_MEMORY_REGISTRATION;
}

kvx_status_t RingTX::reg_mem(void* address, uint64_t length, uint32_t& lkey)
{
    MemRegistration& key = data_keys_.emplace_back();
    const kvx_status_t status = reg_mem(address, length, key);
    lkey = key->lkey;
    return status;
}

HeaderRun RingTX::get_net_addr(uint32_t count)
{
    if (next_free_stride_ + count > params_.header_stride_count) {
        KV_LOG(critical, "not enough network strides allocated, checksum issues might occur");
        next_free_stride_ = 0;
    }
    HeaderRun run = headers_;
    run.address += next_free_stride_ * run.stride;
    next_free_stride_ += count;
    return run;
}

kvx_status_t RingTX::create_umr_layout(const PayloadRegion& payloads)
{
    const uint64_t slots = params_.header_stride_count;
    const std::array<pattern_entry, 2> entries{{
        {.key = headers_.lkey,
         .address = reinterpret_cast<uintptr_t>(headers_.address),
         .length = headers_.stride * slots,
         .stride_size = headers_.stride,
         .byte_count = headers_.header_length},
        {.key = payloads.lkey,
         .address = reinterpret_cast<uintptr_t>(payloads.address),
         .length = payloads.length,
         .stride_size = payloads.stride,
         .byte_count = static_cast<uint16_t>(rate_.timing().packet_size - headers_.header_length)},
    }};
    const kvx_status_t status =
        device_->create_pattern_mkey(entries, headers_.address, slots, false, pattern_key_);
    if (status != KVX_OK)
        KV_LOG(critical, "pattern mkey failed = {}", status);
    return status;
}

void RingTX::disable_mp_wqe()
{
    multi_packet_ = false;
    KV_LOG(info, "MP WQE disabled for ring {}", static_cast<const void*>(this));
}

void RingTX::start_rtc_compensation()
{
    if (rate_.rtc_schedule())
        rtc_.emplace(*rate_.rtc_schedule());
}

bool RingTX::post_chunk(Chunk& chunk, SendOptions options)
{
    const uint32_t free_entries_before = sender().free_entries();
    const PacketRun packets = chunk.packets(params_.stream_index);
    options.leading_dummies = rtc_ ? rtc_->extra_dummy_due() : 0;

    uint32_t turns = 0;
    if (multi_packet_) {
        const auto packet_size = static_cast<uint16_t>(rate_.timing().packet_size);
        const uint64_t offset = uint64_t{chunk.index()} * chunk.capacity() * packet_size;
        const MultiPacketDescriptor descriptor{reinterpret_cast<uintptr_t>(headers_.address) + offset,
                                               pattern_key_->lkey, packet_size};
        turns = sender().mp_send(packets, descriptor, options);
    } else {
        turns = sender().send(packets, options);
    }
    if (turns == 0)
        return false;

    record_post(chunk, free_entries_before);
    if (rtc_)
        rtc_->update_rtc_compensation(turns);
    return true;
}

void RingTX::post_gap(Chunk& chunk, uint32_t dummies)
{
    const uint32_t free_entries_before = sender().free_entries();
    const uint32_t turns =
        sender().send_dummy_packets(chunk.packets(params_.stream_index).pairs.front(), dummies);
    record_post(chunk, free_entries_before);
    if (rtc_)
        rtc_->count(turns);
}

void RingTX::record_post(Chunk& chunk, uint32_t free_entries_before)
{
    chunk.post(params_.stream_index).entries += free_entries_before - sender().free_entries();
}

void RingTX::restart_pacing()
{
    sender().dummy_schedule().clear();
    if (rtc_)
        rtc_->restart();
}

} // namespace kestrova
