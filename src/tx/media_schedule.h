// When the chunks of a media stream leave. The paced queue keeps the time from one chunk to the next; only
// now and then is a chunk held back for a timer, which anchors the stream to the library clock again.
#pragma once

#include <cstdint>

namespace kestrova {

/// How one chunk is to be posted.
struct PostPlan {
    /// 0 when the chunk follows the one before it.
    uint64_t send_time = 0;
    /// The stream starts afresh with this chunk, and owes no dummies from before.
    bool anchors = false;
    /// Video: dummies behind the chunk fill the time to the next field.
    bool gap_follows = false;
    /// Audio: the queue is to run empty behind the last packet, to be ready for an anchor.
    bool skip_trailing_dummies = false;
};

struct VideoFormat {
    uint32_t packets_per_frame = 0;
    uint32_t packets_per_field = 0;
    double frame_rate = 0;
    /// Frames from one anchor to the next; 0 for a stream that the real-time clock keeps in step.
    uint32_t fix_interval_frames = 0;
    /// False where packets are spread evenly over the whole frame.
    bool has_gaps = true;
};

class VideoSchedule {
public:
    explicit VideoSchedule(const VideoFormat& format) : format_{format} {}

    /// May be asked again for the same chunk.
    PostPlan plan(uint32_t packets, uint64_t send_time);

    /// The chunk has been posted.
    void advance(uint32_t packets);

    /// The next chunk begins a frame and keeps its send time.
    void restart();

private:
    bool at_start_of_frame() const { return position_ % format_.packets_per_frame == 0; }
    bool is_fix_point(uint64_t frame_index) const;

    VideoFormat format_;
    /// Counts up behind the first chunk of each frame; 0 while it is not known.
    uint64_t frame_index_ = 0;
    /// Packets since the current frame began.
    uint64_t position_ = 0;
    bool resync_ = true;
};

/// Deals out a fractional number of dummies for each gap as whole ones.
class GapDummies {
public:
    GapDummies() = default;
    explicit GapDummies(double per_gap);

    uint32_t whole() const { return whole_; }
    double fraction() const { return fraction_; }

    /// The dummies for the next gap.
    uint32_t next();
    void restart() { owed_ = 0; }

private:
    uint32_t whole_ = 0;
    double fraction_ = 0;
    double owed_ = 0;
};

/// Audio runs on a time base of its own: only the send time of its first chunk counts.
class AudioSchedule {
public:
    /// A stream that the real-time clock keeps in step is never anchored.
    AudioSchedule(uint64_t packet_time_ns, uint64_t pace_interval_ns, bool real_time_clock)
        : packet_time_{packet_time_ns}, pace_interval_{pace_interval_ns}, real_time_clock_{real_time_clock}
    {}

    bool running() const { return time_base_ != 0; }

    /// Plans a chunk and counts it as posted. `send_time` is read only while the stream is not running, which
    /// it is not after a chunk with `pause_after`.
    PostPlan take(uint32_t packets, uint64_t send_time, bool pause_after);

private:
    uint64_t packet_time_;
    uint64_t pace_interval_;
    bool real_time_clock_;
    /// The time of the next packet.
    uint64_t time_base_ = 0;
    uint64_t next_pace_point_ = 0;
};

} // namespace kestrova
