// What this host's packet path carries: a plain loop that sends our frames of 1080p video on a packet socket,
// in bursts of two at their times, and when it is behind, at once. Its far end is the same as ours.
#pragma once

#include "bench/harness/table.h"
#include "bench/harness/video_timing.h"
#include "bench/streams/packet.h"

#include <cstdint>

namespace kestrova::bench {

struct LoopVideo {
    VideoTiming timing;
    uint64_t lost = 0;
};

enum class FarEnd {
    /// It counts what arrives, and drops it.
    drops,
    /// A host that has joined the group, as our receiver does.
    joins,
};

/// Sends that many frames through the near end of the veth pair, and judges them as a capture at the far end
/// saw them.
LoopVideo send_with_paced_loop(FarEnd far_end, uint64_t frames, uint32_t frame_rate = default_frame_rate);

/// Its packets lost, its frames within the narrow burst limit and its error of the frame rate, as the
/// yardstick of a row.
Line loop_line(const LoopVideo& loop);

} // namespace kestrova::bench
