/*
 * Sends over a veth pair and measures at the far end. One path plays paced video into a capture
 * and sets the arrivals against the sender's own send times; the other times rounds of unpaced
 * packets beside sendmmsg. Each starts the library for the length of one measurement.
 */
#include "bench/rows/veth_sending.h"

#include "bench/harness/measure.h"
#include "bench/harness/wire_capture.h"
#include "bench/streams/library.h"
#include "bench/streams/unpaced_sender.h"
#include "bench/streams/video_stream.h"
#include "bench/yardsticks/sockets.h"

#include <algorithm>

namespace kestrova::bench {

OurVideo send_ours(uint64_t frames, uint32_t frame_rate)
{
    WireCapture capture{Veth::far_name};
    std::vector<uint64_t> due_ns;
    uint64_t late_frames = 0;
    {
        const Library library{Veth::near_name};
        VideoMemory memory{VideoSender::buffered_frames, Headers::apart};
        VideoSender sender{memory, Veth::near_ip, 0, frame_rate};
        send_frames(sender, frames);
        late_frames = sender.late_frames();
        // The send times are copied out here because the sender is gone once this block ends. The
        // library is shut down there too, before the capture is finished.
        for (uint64_t frame = 0; frame < frames; ++frame)
            due_ns.push_back(sender.due_ns(frame));
    }
    const Arrivals arrivals = capture.finish();

    OurVideo video{.timing = judge(arrivals, frame_rate), .late_frames = late_frames};
    video.lost = std::max(video.timing.missing, frames * packets_per_frame - arrivals.size());
    const std::vector<uint64_t>& starts = video.timing.frame_starts_ns;
    // The cast to signed keeps a frame that starts early: 1000 less 1500 wraps round as unsigned,
    // and becomes -500 again.
    for (size_t frame = 0; frame < std::min(starts.size(), due_ns.size()); ++frame)
        video.delays_ns.push_back(double(static_cast<int64_t>(starts[frame] - due_ns[frame])));
    return video;
}

UnpacedCosts unpaced_costs(const Veth& veth, size_t rounds)
{
    constexpr uint64_t packets = 30 * packets_per_frame;
    const Library library{Veth::near_name};
    UnpacedSender sender{Veth::near_ip};
    SocketSending socket{veth};

    // The time runs until the last packet has arrived.
    const auto our_round = [&] {
        // Both targets add 129,600 packets to the counters as they stand, so earlier rounds do not
        // count.
        const uint64_t all_sent = sender.packets_sent() + packets;
        const uint64_t all_arrived = veth.frames_at_far_end() + packets;
        const Patience patience;
        Meter meter;
        meter.measure([&] {
            while (sender.packets_sent() < all_sent) {
                patience.check("the stream is stuck");
                if (!sender.send_chunk())
                    nap();
            }
            for (; veth.frames_at_far_end() < all_arrived; nap())
                patience.check("packets were lost");
        });
        return meter.ns_for_each_of(packets);
    };
    // The medians come in the order of the functions: ours, then sendmmsg.
    const std::vector<double> ns =
        median_of_rounds(rounds, {our_round, [&] { return socket.round(packets); }});
    return {.ours_ns = ns[0], .sendmmsg_ns = ns[1]};
}

} // namespace kestrova::bench
