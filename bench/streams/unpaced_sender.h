// A generic output stream without a rate.
#pragma once

#include "bench/streams/packet.h"

#include <kestrova/kestrova.h>
#include <vector>

namespace kestrova::bench {

/// Sends numbered packets to its flows in turn, each packet to the next one.
class UnpacedSender {
public:
    /// Its payloads fill three frames, 16 MB, which is more than a core's own caches hold.
    static constexpr uint32_t packets_in_memory = 3 * packets_per_frame;

    explicit UnpacedSender(const char* device_ip, uint32_t flows = 1);
    UnpacedSender(const UnpacedSender&) = delete;
    UnpacedSender& operator=(const UnpacedSender&) = delete;
    ~UnpacedSender();

    /// False when there is no room.
    bool send_chunk();

    uint64_t packets_sent() const { return packets_sent_; }

private:
    bool take_and_fill();

    std::vector<sockaddr_in> groups_;
    std::vector<uint8_t> payloads_;
    in_addr device_;
    uint32_t key_ = KVN_MKEY_INVALID;
    kvx_stream_id id_ = -1;
    kvn_output_gen_chunk_handle chunk_{};
    bool holds_chunk_ = false;
    uint64_t packets_sent_ = 0;
};

} // namespace kestrova::bench
