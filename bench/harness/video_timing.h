// Judges the packets of a 1080p stream by their times of arrival.
#pragma once

#include "bench/harness/wire_capture.h"

#include <vector>

namespace kestrova::bench {

struct VideoTiming {
    /// What the stream was sent at.
    uint32_t frame_rate = 0;
    /// Packets that the sequence numbers pass over.
    uint64_t missing = 0;
    /// When the first packet of each frame arrived.
    std::vector<uint64_t> frame_starts_ns;
    /// From the start of the first frame to that of the last.
    double frames_per_second = 0;
    /// The shares of the frames in which the bucket of ST 2110-21 never held more than a sender type's CMAX.
    double within_narrow = 0;
    double within_wide = 0;
    /// The most that it held in a frame: the median over the frames.
    double usual_burst = 0;

    /// 0.01 for a stream that came 1% too fast.
    double rate_error() const { return frames_per_second / frame_rate - 1; }
};

/// The limits of the bucket follow the packet rate, which the frame rate gives.
VideoTiming judge(const Arrivals& arrivals, uint32_t frame_rate);

/// Whether a stream kept its frame rate, to 0.01%.
bool holds_the_rate(const VideoTiming& timing);

} // namespace kestrova::bench
