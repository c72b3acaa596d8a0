// What the veth rows measure of our port: video as the far end sees it, and packets sent as fast as the port
// can.
#pragma once

#include "bench/harness/veth.h"
#include "bench/harness/video_timing.h"
#include "bench/streams/packet.h"

#include <cstdint>
#include <vector>

namespace kestrova::bench {

struct OurVideo {
    VideoTiming timing;
    uint64_t lost = 0;
    /// Frames committed after their send time.
    uint64_t late_frames = 0;
    /// From each frame's send time to its first packet.
    std::vector<double> delays_ns;
};

/// Starts the library on the near end, sends that many frames from a live source, and judges what arrived at
/// the far end.
OurVideo send_ours(uint64_t frames, uint32_t frame_rate = default_frame_rate);

/// Nanoseconds for each packet, until the far end has counted the last.
struct UnpacedCosts {
    double ours_ns = 0;
    double sendmmsg_ns = 0;
};

/// Our unpaced stream and sendmmsg take turns, and each gives the median of its rounds. It starts the library
/// on the near end.
UnpacedCosts unpaced_costs(const Veth& veth, size_t rounds);

} // namespace kestrova::bench
