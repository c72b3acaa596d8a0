// What we send, as the far end of a veth pair sees it.
#include "bench/rows/rows.h"
#include "core/format_text.h"

#include "bench/harness/captures.h"
#include "bench/harness/measure.h"
#include "bench/harness/veth.h"
#include "bench/harness/video_timing.h"
#include "bench/streams/library.h"
#include "bench/streams/unpaced_sender.h"
#include "bench/streams/video_stream.h"
#include "bench/yardsticks/gstreamer.h"
#include "bench/yardsticks/paced_loop.h"
#include "bench/yardsticks/sockets.h"

#include <cmath>
#include <optional>

namespace kestrova::bench {
namespace {

struct OurVideo {
    VideoTiming timing;
    uint64_t lost = 0;
    /// From each frame's send time to its first packet.
    std::vector<double> delays_ns;
};

OurVideo capture_ours(uint64_t frames)
{
    WireCapture capture{Veth::far_name};
    std::vector<uint64_t> due_ns;
    {
        const Library library{Veth::near_name};
        VideoMemory memory{VideoSender::buffered_frames, Headers::apart};
        VideoSender sender{memory, Veth::near_ip};
        send_frames(sender, frames);
        for (uint64_t frame = 0; frame < frames; ++frame)
            due_ns.push_back(sender.due_ns(frame));
    }
    const Arrivals arrivals = capture.finish();

    OurVideo video{.timing = judge(arrivals)};
    video.lost = std::max(video.timing.missing, frames * packets_per_frame - arrivals.size());
    const std::vector<uint64_t>& starts = video.timing.frame_starts_ns;
    for (size_t frame = 0; frame < std::min(starts.size(), due_ns.size()); ++frame)
        video.delays_ns.push_back(double(static_cast<int64_t>(starts[frame] - due_ns[frame])));
    return video;
}

std::optional<VideoTiming> capture_gstreamer(uint64_t frames)
{
    WireCapture capture{Veth::far_name};
    if (!send_with_gstreamer(frames))
        return std::nullopt;
    return judge(capture.finish());
}

std::string narrow_share(const VideoTiming& timing)
{
    return format_text("{:.2f}%", 100 * timing.within_narrow);
}

std::string wide_share(const VideoTiming& timing)
{
    return format_text("{:.2f}%", 100 * timing.within_wide);
}

std::string usual_burst(const VideoTiming& timing)
{
    return format_text("{:.1f}", timing.usual_burst);
}

double rate_error(const VideoTiming& timing)
{
    return timing.frames_per_second / frame_rate - 1;
}

std::string rate_error_in_percent(const VideoTiming& timing)
{
    return format_text("{:+.4f}%", 100 * rate_error(timing));
}

} // namespace

Lines paced_over_veth(const Settings& settings)
{
    const Veth veth;
    const Captures captures{Veth::near_name, settings.captures};
    const OurVideo ours = capture_ours(settings.frames());
    const std::optional<VideoTiming> theirs = capture_gstreamer(settings.frames());
    const LoopVideo loop = send_with_paced_loop(FarEnd::drops, settings.frames());

    const auto of_both = [&](const char* measure, std::string (*show)(const VideoTiming&)) {
        return Line{measure, show(ours.timing),
                    theirs ? show(*theirs) + " GStreamer" : "GStreamer did not run"};
    };
    Line narrow = of_both("  frames within the narrow burst limit", narrow_share);
    narrow.to_reach = ">= 99%";
    narrow.verdict = verdict(ours.timing.within_narrow >= 0.99);
    Line burst = of_both("  packets in the bucket, median frame's peak", usual_burst);
    burst.ratio = theirs ? as_ratio(ours.timing.usual_burst / theirs->usual_burst) : "";
    Line rate = of_both("  error of the frame rate", rate_error_in_percent);
    rate.to_reach = "<= 0.01%";
    rate.verdict = verdict(std::abs(rate_error(ours.timing)) <= 0.0001);

    return {expect_none(format_text("1080p60 sent over veth, {} s: packets lost", settings.seconds),
                        ours.lost, format_text("of {}", settings.frames() * packets_per_frame)),
            narrow,
            of_both("  frames within the wide burst limit", wide_share),
            burst,
            rate,
            loop_line(loop),
            {"  frame's delay: first, median, 99th centile",
             format_text("{:.0f}, {:.0f}, {:.0f} us", ours.delays_ns.front() / 1e3,
                         quantile(ours.delays_ns, 0.5) / 1e3, quantile(ours.delays_ns, 0.99) / 1e3)}};
}

Lines unpaced_over_veth(const Settings& settings)
{
    constexpr uint64_t packets = 30 * packets_per_frame;
    const Veth veth;
    const Captures captures{Veth::near_name, settings.captures};
    const Library library{Veth::near_name};
    UnpacedSender sender{Veth::near_ip};
    SocketSending socket{veth};

    // The time runs until the last packet has arrived.
    const auto our_round = [&] {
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
    const std::vector<double> ns = median_of_rounds(15, {our_round, [&] { return socket.round(packets); }});
    return {compare_rates("unpaced packets over veth", ns[0], "sendmmsg", ns[1], 1)};
}

} // namespace kestrova::bench
