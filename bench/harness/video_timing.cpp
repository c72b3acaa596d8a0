/*
 * Derives frame starts, losses and frame rate from captured packets, then runs a leaky bucket over
 * their arrival times. The first pass splits the packets at the frame markers; the packet rate
 * that follows from it sets both the drain of the bucket and the limits that its peaks are held
 * to. The bucket may only run once two frame starts are known, since it reads the first arrival
 * unchecked.
 */
#include "bench/harness/video_timing.h"

#include "bench/harness/measure.h"
#include "bench/streams/packet.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrova::bench {
namespace {

/// The network compatibility model of ST 2110-21.
constexpr double drain_factor = 1.1;
constexpr double active_ratio = 1080.0 / 1125;

double narrow_cmax(double packets_per_second)
{
    // At 240,000 packets a second this is floor(240000 / 41472) = 5; below 207,360 the minimum of
    // 4 holds.
    return std::max(4.0, std::floor(packets_per_second / (43200 * active_ratio)));
}

double wide_cmax(double packets_per_second)
{
    return std::max(16.0, std::floor(packets_per_second / 21600));
}

/// For each frame, the most packets in the bucket. What a frame leaves there counts against the next.
std::vector<double> peak_levels(const Arrivals& arrivals, double packets_per_second)
{
    const double drained_per_ns = drain_factor * packets_per_second / ns_per_second;
    std::vector<double> peaks;
    double level = 0;
    double peak = 0;
    uint64_t previous_ns = arrivals.front().utc_ns;
    for (const Arrival& arrival : arrivals) {
        // A timestamp that steps back counts as no time passed; the unsigned difference would
        // otherwise wrap and empty the bucket.
        const uint64_t now_ns = std::max(arrival.utc_ns, previous_ns);
        // Drained first, then filled by one, so packets spaced wider than the drain peak at 1, and
        // three at the same instant add 3.
        level = std::max(0.0, level - double(now_ns - previous_ns) * drained_per_ns) + 1;
        previous_ns = now_ns;
        peak = std::max(peak, level);
        if (arrival.ends_frame)
            peaks.push_back(std::exchange(peak, 0));
    }
    return peaks;
}

double share_up_to(const std::vector<double>& peaks, double cmax)
{
    const auto within = std::count_if(peaks.begin(), peaks.end(), [&](double peak) { return peak <= cmax; });
    // There is at least one peak: judge() has required a second frame start, which only a marker
    // brings about.
    return double(within) / double(peaks.size());
}

} // namespace

VideoTiming judge(const Arrivals& arrivals, uint32_t frame_rate)
{
    VideoTiming timing{.frame_rate = frame_rate};
    const Arrival* previous = nullptr;
    for (const Arrival& arrival : arrivals) {
        if (!previous || previous->ends_frame)
            timing.frame_starts_ns.push_back(arrival.utc_ns);
        // The cast makes the gap right across the wrap of the sequence numbers: from 65534 to 1 it
        // is 2, for 65535 and 0.
        if (previous)
            timing.missing += static_cast<uint16_t>(arrival.sequence - previous->sequence - 1);
        previous = &arrival;
    }

    const std::vector<uint64_t>& starts = timing.frame_starts_ns;
    require(starts.size() >= 2, "no video arrived");
    const auto frames = double(starts.size());
    // The starts span one frame period less than their number: 61 starts over a second are 60
    // frames a second.
    timing.frames_per_second = (frames - 1) * ns_per_second / double(starts.back() - starts.front());

    // Each sender is held to the limits for its own number of packets in a frame.
    const double packets_per_second = double(arrivals.size() + timing.missing) / frames * frame_rate;
    const std::vector<double> peaks = peak_levels(arrivals, packets_per_second);
    timing.within_narrow = share_up_to(peaks, narrow_cmax(packets_per_second));
    timing.within_wide = share_up_to(peaks, wide_cmax(packets_per_second));
    timing.usual_burst = quantile(peaks, 0.5);
    return timing;
}

bool holds_the_rate(const VideoTiming& timing)
{
    constexpr double tolerated_error = 0.0001;
    return std::abs(timing.rate_error()) <= tolerated_error;
}

} // namespace kestrova::bench
