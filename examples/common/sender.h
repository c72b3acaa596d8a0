// Sending: a media output stream, kept full chunk by chunk.
#pragma once

#include "format.h"
#include "rtp.h"

#include <functional>
#include <kestrova/kestrova.h>

namespace example {

/// Fills in the payloads of a chunk, which lie back to back. Chunks count from the start of the stream.
using Source = std::function<void(uint64_t chunk, std::span<uint8_t> payloads)>;

class Sender {
public:
    /// The stream holds this much, so its thread may be held up for as long without a frame being late.
    static constexpr double buffered_seconds = 0.125;

    /// Sends `frames` frames of a format, which must outlive the sender.
    Sender(const Format& format, Source source, uint64_t frames, uint8_t dscp = 0, uint8_t ecn = 0);
    /// Waits until what was committed has left.
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    /// Fills and commits one chunk. False when there is no room, or nothing is left; it never waits.
    bool send_chunk();

    bool is_done() const { return next_chunk_ == chunk_count_; }
    uint64_t committed_packets() const { return next_chunk_ * format_.packets_per_chunk; }
    uint64_t late_frames() const { return late_frames_; }
    const Packetizer& packetizer() const { return packetizer_; }

private:
    bool take_and_fill();
    bool commit();

    const Format& format_;
    Source source_;
    kvx_stream_id id_;
    Packetizer packetizer_;
    kvn_output_media_chunk_handle chunk_{};
    uint64_t chunk_count_;
    uint64_t next_chunk_ = 0;
    bool holds_chunk_ = false;
    uint64_t late_frames_ = 0;
};

} // namespace example
