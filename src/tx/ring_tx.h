// One outgoing stream of packets on one port: its pace, its header strides, its keys and its data path.
#pragma once

#include "device/device.h"
#include "device/mem_allocator.h"
#include "tx/chunk.h"
#include "tx/dp_logic.h"
#include "tx/net_header.h"
#include "tx/rate_calculator.h"
#include "tx/rtc_compensation.h"

#include <kestrova/output.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

struct RingParams {
    /// 0 for the primary stream, 1 for the duplicate.
    uint32_t stream_index = 0;
    /// Dotted text: it names the device.
    std::string source_ip;
    /// Host byte order; 0 for any.
    uint16_t source_port = 0;
    sockaddr_in destination{};
    kvx_qos_attr qos{};
    uint8_t ecn = 0;
    uint8_t ttl = 0;
    /// One for each packet slot of the stream.
    uint64_t header_stride_count = 0;
    uint32_t max_app_header_size = 0;
    /// Whether a chunk is to be posted as one entry, where its layout allows that.
    bool multi_packet = false;
};

/// The payload slots of all chunks, where they are one run under one key.
struct PayloadRegion {
    const uint8_t* address = nullptr;
    uint64_t length = 0;
    uint16_t stride = 0;
    uint32_t lkey = 0;
};

/// A header stride holds the network header and the longest application header, in whole cache lines.
uint64_t header_stride_size(uint16_t network_header_length, uint32_t max_app_header_size);

/// What a ring does with its memory and its queues. RingTXQLAM makes the queues.
class RingTX {
public:
    RingTX(const RingTX&) = delete;
    RingTX& operator=(const RingTX&) = delete;
    virtual ~RingTX();

    /// Everything that may refuse the ring, before anything is allocated for it and before the adapter is
    /// asked: its device, its rate, its header stride, its source port and its addresses. A ring whose
    /// prepare failed can only be destroyed.
    virtual kvx_status_t prepare() = 0;

    /// After prepare: opens the device, and makes the queues and the header strides. `channel` is empty for
    /// the primary stream, which makes the channel; the duplicate's queue signals the primary's, on which the
    /// application sleeps for both. A ring whose init failed can only be destroyed. The statistics have to
    /// outlive the ring.
    virtual kvx_status_t init(TransmitRecord& statistics, ChannelRecord channel) = 0;

    /// The channel that the ring's completion queue signals.
    virtual const ChannelRecord& completion_channel() const = 0;
    virtual kvx_status_t get_comp_channel(HANDLE* channel) const = 0;
    virtual kvx_status_t arm_cq(OVERLAPPED* overlapped) = 0;

    /// The record's rate and packet size include the network header.
    virtual kvx_status_t change_rate(const RateRecord& rate) = 0;

    const sockaddr_in& get_local_sockaddr() const { return source_.address; }
    const sockaddr_in& get_remote_sockaddr() const { return destination_.address; }
    const Endpoint& destination() const { return destination_; }
    const RateCalculator& rate() const { return rate_; }
    uint64_t allocated_bytes() const { return header_bytes_allocated_; }

    // Set-up of the chunks.

    /// The key lives as long as the ring.
    kvx_status_t reg_mem(void* address, uint64_t length, uint32_t& lkey);

    /// The next `count` header strides.
    HeaderRun get_net_addr(uint32_t count);

    /// Lays one key over headers and payloads, so that the adapter sees packets of the ring's packet size
    /// back to back.
    kvx_status_t create_umr_layout(const PayloadRegion& payloads);
    void disable_mp_wqe();

    /// From now on posts are kept to the real-time clock's schedule, where the stream has one.
    void start_rtc_compensation();

    // The packet path.

    /// Returns false, with nothing written, when the send queue has no room. The ring adds leading dummies.
    bool post_chunk(Chunk& chunk, SendOptions options);

    /// Dummies that become part of the chunk's post, and ask for its completion.
    void post_gap(Chunk& chunk, uint32_t dummies);

    void poll(Chunk& oldest) { data_path_->poll(oldest.post(params_.stream_index)); }

    SenderSG& sender() { return data_path_->sender(); }

    /// Forgets the dummies that are owed, for a stream that starts anew.
    void restart_pacing();

protected:
    RingTX(RingParams params, const RateCalculator& rate);

    /// The first step of prepare, and the last of init.
    kvx_status_t find_device();
    kvx_status_t prepare_headers(const NetHeader& header);
    /// Whether a stride of the device's network header and the longest application header fits 16 bits.
    kvx_status_t check_header_stride() const;

    const RingParams params_;
    RateCalculator rate_;
    std::shared_ptr<Device> device_;
    Endpoint source_;
    Endpoint destination_;
    std::optional<DpLogic> data_path_;

private:
    kvx_status_t reg_mem(void* address, uint64_t length, MemRegistration& key);
    void record_post(Chunk& chunk, uint32_t free_entries_before);

    bool multi_packet_;
    std::optional<RtcCompensation> rtc_;

    std::unique_ptr<MemAllocator> header_allocator_;
    uint64_t header_bytes_allocated_ = 0;
    /// The run of all header strides.
    HeaderRun headers_;
    uint64_t next_free_stride_ = 0;

    MemRegistration header_key_;
    std::vector<MemRegistration> data_keys_;
    /// It refers to the other keys, and so has to go before them.
    MemRegistration pattern_key_;
};

using Rings = std::span<const std::unique_ptr<RingTX>>;

} // namespace kestrova
