// The highest packet rate at which one paced 1080p stream over veth keeps its schedule, beside the port's
// unpaced rate from the same run: a figure that scales with the host. Captures on the sending interface make
// the same wire slower, as a slower host's would be.
#include "bench/rows/rows.h"
#include "core/format_text.h"

#include "bench/harness/captures.h"
#include "bench/harness/measure.h"
#include "bench/harness/veth.h"
#include "bench/harness/wire_capture.h"
#include "bench/rows/veth_sending.h"
#include "bench/yardsticks/paced_loop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace kestrova::bench {
namespace {

/// The rates tried are these many steps of the unpaced rate, the highest first.
constexpr uint32_t steps = 10;
/// Longer trials that may turn down a candidate, one step lower each time.
constexpr uint32_t most_confirmations = 3;
constexpr double least_ratio = 0.8;
/// Taken before each trial: the host's speed drifts by up to a half within minutes, so each trial is set
/// against the unpaced rate measured beside it.
constexpr size_t unpaced_rounds = 5;
constexpr std::array capture_counts{0u, 1u, 2u};

/// One stream at one frame rate, and the port's unpaced rate just before.
struct Trial {
    UnpacedCosts unpaced;
    uint32_t frame_rate = 0;
    uint64_t frames = 0;
    OurVideo video;

    double packets_per_second() const { return double(frame_rate) * packets_per_frame; }
    double unpaced_per_second() const { return ns_per_second / unpaced.ours_ns; }
    double ratio() const { return packets_per_second() / unpaced_per_second(); }

    bool keeps_schedule() const
    {
        return video.lost == 0 && holds_the_rate(video.timing) && video.timing.within_narrow >= 0.99 &&
               video.late_frames == 0;
    }
};

/// How long the trials last: short ones to find a candidate, longer ones to hold it to.
struct Lengths {
    double search_seconds;
    double confirm_seconds;
};

/// At least a hundred, so that one frame's burst does not decide the share of narrow frames.
uint64_t frames_in(double seconds, uint32_t frame_rate)
{
    constexpr uint64_t fewest = 100;
    return std::max(fewest, static_cast<uint64_t>(std::llround(seconds * frame_rate)));
}

/// The lowest whole frame rate whose packets reach that many steps of the unpaced rate.
uint32_t frame_rate_at(uint32_t step, double unpaced_per_second)
{
    const double frame_rate = unpaced_per_second * step / steps / packets_per_frame;
    return std::max(1u, static_cast<uint32_t>(std::ceil(frame_rate)));
}

/// The far end captures, as it does in the trials: on a veth pair the sender pays for that inside its own
/// system calls.
UnpacedCosts unpaced_with_far_end_capturing(const Veth& veth)
{
    const WireCapture capture{Veth::far_name};
    return unpaced_costs(veth, unpaced_rounds);
}

/// That many tenths of the unpaced rate.
Trial try_step(const Veth& veth, uint32_t step, double seconds)
{
    Trial trial{.unpaced = unpaced_with_far_end_capturing(veth)};
    trial.frame_rate = frame_rate_at(step, trial.unpaced_per_second());
    trial.frames = frames_in(seconds, trial.frame_rate);
    trial.video = send_ours(trial.frames, trial.frame_rate);
    return trial;
}

struct Scaling {
    /// The highest rate that held for a longer trial, if any did.
    std::optional<Trial> best;
    /// The last trial that did not hold: the step above the best.
    std::optional<Trial> above;
    uint32_t loop_frame_rate = 0;
    LoopVideo loop;

    /// Of the trial that the figure comes from.
    const UnpacedCosts& unpaced() const { return best ? best->unpaced : above->unpaced; }
};

/// Short trials, from the top down, find a candidate, which then has to hold for longer or give way to the
/// step below. The plain loop then sends at the rate that ours kept, or at the lowest step.
Scaling scale(const Veth& veth, const Lengths& lengths)
{
    Scaling scaling;
    uint32_t step = steps;
    for (; step > 0; --step) {
        Trial trial = try_step(veth, step, lengths.search_seconds);
        if (trial.keeps_schedule())
            break;
        scaling.above = std::move(trial);
    }
    for (uint32_t tries = 0; step > 0 && tries < most_confirmations; --step, ++tries) {
        Trial trial = try_step(veth, step, lengths.confirm_seconds);
        if (trial.keeps_schedule()) {
            scaling.best = std::move(trial);
            break;
        }
        scaling.above = std::move(trial);
    }

    scaling.loop_frame_rate =
        scaling.best ? scaling.best->frame_rate : frame_rate_at(1, scaling.above->unpaced_per_second());
    scaling.loop = send_with_paced_loop(
        FarEnd::drops, frames_in(lengths.confirm_seconds, scaling.loop_frame_rate), scaling.loop_frame_rate);
    return scaling;
}

std::string in_millions(double per_second)
{
    return format_text("{:.3f} M/s", per_second / 1e6);
}

std::string at_rate(const Trial& trial)
{
    return format_text("{}, {} fps", in_millions(trial.packets_per_second()), trial.frame_rate);
}

/// Why a rate did not hold.
std::string shortfall(const Trial& trial)
{
    const OurVideo& video = trial.video;
    return format_text("{}: {}, {}, {:.2f}%, {:+.4f}%, {} of {}", at_rate(trial), as_ratio(trial.ratio()),
                       video.lost, 100 * video.timing.within_narrow, 100 * video.timing.rate_error(),
                       video.late_frames, trial.frames);
}

Lines lines_of(uint32_t captures, const Scaling& scaling)
{
    const double ratio = scaling.best ? scaling.best->ratio() : 0;
    const UnpacedCosts& unpaced = scaling.unpaced();
    Lines lines{
        {.measure = format_text("1080p kept on schedule over veth, {} capture{}: highest rate", captures,
                                captures == 1 ? "" : "s"),
         .ours = scaling.best ? at_rate(*scaling.best) : "none held",
         .yardstick = format_text("{} unpaced (sendmmsg {})", in_millions(ns_per_second / unpaced.ours_ns),
                                  in_millions(ns_per_second / unpaced.sendmmsg_ns)),
         .ratio = scaling.best ? as_ratio(ratio) : "0",
         .to_reach = ">= " + as_ratio(least_ratio),
         .verdict = verdict(ratio >= least_ratio)}};
    if (scaling.above)
        lines.push_back(
            {.measure = "  the step above, which failed: ratio, lost, narrow frames, rate error, late frames",
             .ours = shortfall(*scaling.above)});
    Line loop = loop_line(scaling.loop);
    loop.measure = format_text("  a plain paced loop at {} fps: lost, narrow frames, rate error",
                               scaling.loop_frame_rate);
    lines.push_back(loop);
    return lines;
}

} // namespace

Lines paced_rate_over_veth(const Settings& settings)
{
    // The frame rate is taken from the first frame to the last, so a trial of T seconds that ends 0.1 ms
    // late misses 0.01% once T is under a second: a trial has to be long beside the hold-ups of the host.
    const Lengths lengths{.search_seconds = std::max(2.0, settings.seconds / 6.0),
                          .confirm_seconds = std::max(4.0, settings.seconds / 3.0)};
    const Veth veth;
    Lines lines;
    for (const uint32_t count : capture_counts) {
        const Captures captures{Veth::near_name, count};
        const Lines of_count = lines_of(count, scale(veth, lengths));
        lines.insert(lines.end(), of_count.begin(), of_count.end());
    }
    return lines;
}

} // namespace kestrova::bench
