// Receiving: an input stream with one flow, read chunk by chunk.
#pragma once

#include "rtp.h"

#include <functional>
#include <kestrova/kestrova.h>

namespace example {

/// A packet where the adapter put it. Without a split, all of it is in `payload`.
struct Packet {
    Bytes header;
    Bytes payload;
    /// It was longer than the stream allows for, and its tail is missing.
    bool is_cut;
    uint64_t arrival_ns;
};

struct ReceiverOptions {
    sockaddr_in device;
    kvn_input_flow flow;
    /// The adapter puts this many bytes of each packet into an area of their own. 0 for no split.
    uint16_t header_size = 0;
    /// The split is where each ST 2110-20 packet's headers end, and zeros fill them up to `header_size`. The
    /// device must be configured for that.
    bool dynamic_split = false;
    uint16_t payload_size = 0;
    /// A quarter of a second of 1080p60.
    uint32_t capacity_in_packets = 65536;
};

class Receiver {
public:
    explicit Receiver(const ReceiverOptions& options);
    ~Receiver() { kvn_input_destroy_stream_v1(id_); }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    /// Hands over the packets of one chunk. False when none has come; it never waits.
    bool receive_chunk(const std::function<void(const Packet&)>& on_packet);

private:
    kvx_stream_id id_ = -1;
    kvn_input_chunk_handle chunk_{};
    /// The payload is the last sub-block: 1 with a split, or else 0.
    size_t payloads_;
    size_t header_stride_ = 0;
    size_t payload_stride_ = 0;
};

} // namespace example
