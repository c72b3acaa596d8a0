// A 1080p output stream in the application's memory, and a sender that keeps it full.
#pragma once

#include "bench/streams/packet.h"

#include <kestrova/kestrova.h>
#include <vector>

namespace kestrova::bench {

enum class Headers {
    /// A packet lies in one piece.
    with_payload,
    /// They have an area of their own, from which the library copies them at each commit.
    apart,
};

/// Some frames of packets, with their payloads filled in.
class VideoMemory {
public:
    VideoMemory(size_t frames, Headers headers);

    size_t packets() const { return packets_; }

    /// The header of that packet of a stream, which goes round this memory.
    uint8_t* header_of(uint64_t packet) { return &areas_[0].bytes[packet % packets_ * areas_[0].stride]; }

private:
    friend class VideoStream;

    struct Area {
        uint16_t stride;
        std::vector<uint16_t> sizes;
        std::vector<uint8_t> bytes;
    };

    void add_area(uint16_t size, uint16_t stride);

    size_t packets_;
    std::vector<Area> areas_;
};

class VideoStream {
public:
    /// Any whole frame rate: the pace that the library programs follows it.
    VideoStream(VideoMemory& memory, const char* device_ip, uint32_t flow = 0,
                uint32_t frame_rate = default_frame_rate);
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;
    ~VideoStream();

    kvx_status_t get_next_chunk() { return kvn_output_media_get_next_chunk_v1(&chunk_); }
    kvx_status_t commit(uint64_t send_time) { return kvn_output_media_commit_chunk_v1(&chunk_, send_time); }

private:
    kvx_stream_id id_ = -1;
    kvn_output_media_chunk_handle chunk_{};
};

/// Sends frames at their times, as a live source with an eighth of a second in hand does.
class VideoSender {
public:
    static constexpr size_t buffered_frames = 8;

    VideoSender(VideoMemory& memory, const char* device_ip, uint32_t flow = 0,
                uint32_t frame_rate = default_frame_rate)
        : memory_{memory}, stream_{memory, device_ip, flow, frame_rate}, frame_rate_{frame_rate}
    {}

    /// The first frame is due at that time.
    void start(uint64_t utc_ns, uint64_t frames);

    /// Commits as many chunks as there is room for. False once the last is committed.
    bool top_up();

    uint64_t due_ns(uint64_t frame) const { return start_ns_ + frame * ns_per_second / frame_rate_; }

    /// Frames whose time had passed when there was room for them. They are sent all the same.
    uint64_t late_frames() const { return late_frames_; }

private:
    bool take_and_number();
    bool commit();

    VideoMemory& memory_;
    VideoStream stream_;
    uint32_t frame_rate_;
    uint64_t start_ns_ = 0;
    uint64_t chunk_count_ = 0;
    uint64_t next_chunk_ = 0;
    bool holds_chunk_ = false;
    uint64_t late_frames_ = 0;
};

/// A start that leaves time to fill the streams.
uint64_t start_soon_ns();

/// Sends that many frames from start_soon_ns() on, and returns when the last is committed.
void send_frames(VideoSender& sender, uint64_t frames);

} // namespace kestrova::bench
