// What we send, as the far end of a veth pair sees it.
#include "bench/rows/rows.h"
#include "core/format_text.h"

#include "bench/harness/captures.h"
#include "bench/harness/measure.h"
#include "bench/harness/veth.h"
#include "bench/harness/wire_capture.h"
#include "bench/rows/veth_sending.h"
#include "bench/yardsticks/gstreamer.h"
#include "bench/yardsticks/paced_loop.h"

#include <optional>

namespace kestrova::bench {
namespace {

// The capture is opened before GStreamer starts, so that its first packets are on record too. An
// empty result means that the send did not succeed, and the rows then go without this yardstick.
std::optional<VideoTiming> capture_gstreamer(uint64_t frames)
{
    WireCapture capture{Veth::far_name};
    if (!send_with_gstreamer(frames))
        return std::nullopt;
    return judge(capture.finish(), default_frame_rate);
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

// The sign is always printed: an error of 0.0001 reads +0.0100%, right at the 0.01% that the row
// names.
std::string rate_error_in_percent(const VideoTiming& timing)
{
    return format_text("{:+.4f}%", 100 * timing.rate_error());
}

} // namespace

Lines paced_over_veth(const Settings& settings)
{
    // Declared first, and so destroyed last: the captures name one of its interfaces, and all the
    // senders below run across the same pair.
    const Veth veth;
    const Captures captures{Veth::near_name, settings.captures};
    // The three senders take turns, for the same number of frames and under the same captures, so
    // that their figures can be set side by side.
    const OurVideo ours = send_ours(settings.frames());
    const std::optional<VideoTiming> theirs = capture_gstreamer(settings.frames());
    const LoopVideo loop = send_with_paced_loop(FarEnd::drops, settings.frames());

    // Puts both figures through one formatting function, which keeps them in the same unit.
    // Without a GStreamer result the row still shows ours.
    const auto of_both = [&](const char* measure, std::string (*show)(const VideoTiming&)) {
        return Line{measure, show(ours.timing),
                    theirs ? show(*theirs) + " GStreamer" : "GStreamer did not run"};
    };
    Line narrow = of_both("  frames within the narrow burst limit", narrow_share);
    narrow.to_reach = ">= 99%";
    narrow.verdict = verdict(ours.timing.within_narrow >= 0.99);
    Line burst = of_both("  packets in the bucket, median frame's peak", usual_burst);
    // Stays blank without a GStreamer result, as there is nothing to divide by.
    burst.ratio = theirs ? as_ratio(ours.timing.usual_burst / theirs->usual_burst) : "";
    Line rate = of_both("  error of the frame rate", rate_error_in_percent);
    rate.to_reach = "<= 0.01%";
    rate.verdict = verdict(holds_the_rate(ours.timing));

    // Over 30 seconds that is 1800 frames of 4320 packets, so the loss is out of 7,776,000.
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
    const Veth veth;
    const Captures captures{Veth::near_name, settings.captures};
    const UnpacedCosts costs = unpaced_costs(veth, 15);
    return {compare_rates("unpaced packets over veth", costs.ours_ns, "sendmmsg", costs.sendmmsg_ns, 1)};
}

} // namespace kestrova::bench
