// One receive stream: its ring, the form in which it reports packets, and the loop that gathers a chunk.
#pragma once

#include "rx/packet_info_filler.h"
#include "rx/ring_rx.h"
#include "rx/timestamp_convertor.h"
#include "statistics/session_stat.h"

#include <kestrova/kestrova.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestrova {

class Device;

/// How long a chunk is waited for, and how large it may grow.
struct ChunkModeration {
    uint64_t min_packets = 0;
    /// Not below min_packets. A chunk always has room for one packet.
    uint64_t max_packets = 0;
    /// 0 or less for none.
    int32_t timeout_us = 0;
};

/// Flows may be attached and detached from any thread; one thread at a time takes chunks.
class SessionRX {
public:
    SessionRX(uint32_t rx_type, const sockaddr_in& nic_address, kvx_in_buffer_attr& attr,
              uint32_t timestamp_format, uint32_t flags, kvx_stream_id id);

    /// The memory that a stream of these attributes would need. `header_size` may be null.
    static kvx_status_t calc_buffer_size(uint32_t rx_type, const in_addr& local_ip, kvx_in_buffer_attr& attr,
                                         uint64_t* payload_size, uint64_t* header_size, bool single_wqe);

    /// How construction went. A session whose status is not KVX_OK is only fit to be destroyed.
    kvx_status_t status() const { return status_; }
    const std::shared_ptr<session_stat>& statistics() const { return statistics_; }

    kvx_status_t attach_flow(const kvx_in_flow_attr& flow);
    kvx_status_t detach_flow(const kvx_in_flow_attr& flow);
    kvx_status_t attach_flow_ex(const kvx_in_flow_attr_ex& flow);
    kvx_status_t detach_flow_ex(const kvx_in_flow_attr_ex& flow);

    kvx_status_t get_event_channel(HANDLE* channel) const { return ring_->get_comp_channel(channel); }
    kvx_status_t request_notification(OVERLAPPED* overlapped) { return ring_->arm_cq(overlapped); }

    void set_moderation(const ChunkModeration& moderation) { moderation_ = moderation; }

    /// Spins until the chunk is complete, and describes it in `record` (all but its packet_info) or, without
    /// one, in completion(). Throws HwException at an error completion, with the packets before it described.
    kvx_status_t kvx_in_get_next_chunk(kvx_in_completion* record);

    const kvn_input_completion& completion() const { return completion_; }

    /// The entries of the latest chunk; null when the stream keeps none.
    const kvx_in_packet_info* get_packet_info() const { return filler_->get_packet_info(); }

private:
    struct Chunk;

    kvx_status_t init_session(uint32_t rx_type, const sockaddr_in& nic_address, kvx_in_buffer_attr& attr,
                              uint32_t timestamp_format, uint32_t flags);
    /// Before the ring: it refuses a device or a format whose timestamps cannot be told.
    kvx_status_t create_convertor(const Device& device, uint32_t timestamp_format);
    /// Once the ring's layout is known.
    void create_reporting(uint64_t flags);

    template <typename Record>
    kvx_status_t next_chunk(Record& record);
    kvx_status_t gather(Chunk& chunk);
    void take_in(Chunk& chunk, std::span<const RxPacket> packets);
    template <typename Record>
    void report(const Chunk& chunk, Record& record);

    std::shared_ptr<session_stat> statistics_;
    std::unique_ptr<RingRX> ring_;
    /// The ring's.
    const RingLayout* layout_ = nullptr;
    std::shared_ptr<const TSConvertInterface> convertor_;
    std::unique_ptr<PacketInfoFillerInt> filler_;
    std::atomic<uint32_t> attached_flows_{0};
    kvx_status_t status_ = KVX_ERR_INTERNAL;
    ChunkModeration moderation_;
    kvn_input_completion completion_{};
};

} // namespace kestrova
