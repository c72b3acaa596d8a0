// An input stream with header/data split and per-packet info, which checks what it gets.
#pragma once

#include "bench/streams/packet.h"

#include <kestrova/kestrova.h>

namespace kestrova::bench {

struct ReceiverOptions {
    const char* device_ip = loopback_ip;
    uint32_t first_flow = 0;
    /// The packets are expected from each flow in turn.
    uint32_t flows = 1;
    /// The adapter finds the end of each packet's headers. The device is configured for as long.
    bool dynamic_split = false;
    /// In packets.
    uint32_t capacity = 16384;
};

class Receiver {
public:
    explicit Receiver(const ReceiverOptions& options = {});
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver();

    /// Takes up to a chunk of the packets that are waiting.
    kvx_status_t get_next_chunk() { return kvn_input_get_next_chunk_v1(&chunk_); }

    /// Checks the number, size and flow of each packet just taken, and the payload of the last. Returns how
    /// many they are.
    uint32_t check_chunk();

    /// Takes and checks until nothing is waiting. False when nothing was.
    bool drain();

    /// Packets that came in their order, and as they were sent.
    uint64_t good_packets() const { return good_packets_; }

    /// When the last packet came, on the steady clock.
    uint64_t last_arrival_ns() const { return last_arrival_ns_; }

private:
    void create();

    ReceiverOptions options_;
    kvx_device_config dynamic_split_;
    kvx_stream_id id_ = -1;
    kvn_input_chunk_handle chunk_{};
    size_t header_stride_ = 0;
    size_t payload_stride_ = 0;
    uint32_t next_number_ = 0;
    uint64_t good_packets_ = 0;
    uint64_t last_arrival_ns_ = 0;
};

} // namespace kestrova::bench
