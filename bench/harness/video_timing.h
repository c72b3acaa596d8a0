// Judges the packets of a 1080p60 stream by their times of arrival.
#pragma once

#include "bench/harness/wire_capture.h"

#include <vector>

namespace kestrova::bench {

struct VideoTiming {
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
};

VideoTiming judge(const Arrivals& arrivals);

} // namespace kestrova::bench
