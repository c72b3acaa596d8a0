#include "device/clock_conversion.h"

#include "util/spin_lock.h"

#include <cmath>
#include <utility>

namespace kestrova {
namespace {

constexpr uint64_t longest_wait_for_edge = 20'000'000;
/// An edge between two reads that lie further apart, because the thread was held up, could be anywhere.
constexpr uint64_t widest_edge = 20'000;
/// Over a shorter time, the samples' own errors would outweigh the drift.
constexpr uint64_t shortest_ratio_span = 100'000'000;
/// No oscillator is further off than this: the adapter's clock has been set.
constexpr double largest_drift = 0.01;

double signed_difference(uint64_t later, uint64_t earlier)
{
    return static_cast<double>(static_cast<int64_t>(later - earlier));
}

} // namespace

std::optional<ClockSample> sample_clocks(const std::function<uint64_t()>& read_device,
                                         const std::function<uint64_t()>& read_host)
{
    const uint64_t start = read_host();
    uint64_t before_previous = start;
    uint64_t previous = read_device();
    for (uint64_t before = read_host(); previous != 0; cpu_relax()) {
        const uint64_t word = read_device();
        const uint64_t after = read_host();
        if (word != 0 && word != previous && after - before_previous <= widest_edge)
            return ClockSample{before + (after - before) / 2, word};
        if (word != 0 && after - start >= longest_wait_for_edge)
            return ClockSample{after, word, false};
        previous = word;
        before_previous = std::exchange(before, after);
    }
    return std::nullopt;
}

void ClockConversion::add_sample(const ClockSample& sample)
{
    if (sample.is_exact)
        measure_ratio(sample);
    else if (newer_)
        return;

    const uint64_t next = published_.load(std::memory_order_relaxed) + 1;
    Record& record = records_[next % 2];
    record.ratio.store(ratio_, std::memory_order_release);
    record.host_time.store(sample.host_time, std::memory_order_release);
    record.device_time.store(sample.device_time, std::memory_order_release);
    published_.store(next, std::memory_order_release);
}

void ClockConversion::measure_ratio(const ClockSample& sample)
{
    if (newer_ && sample.host_time - newer_->host_time < shortest_ratio_span)
        return;
    if (const std::optional<ClockSample>& base = older_ ? older_ : newer_) {
        const double ratio = signed_difference(sample.device_time, base->device_time) /
                             signed_difference(sample.host_time, base->host_time);
        if (std::abs(ratio - 1.0) <= largest_drift)
            ratio_ = ratio;
    }
    older_ = std::exchange(newer_, sample);
}

uint64_t ClockConversion::to_device_time(uint64_t host_time) const
{
    for (;;) {
        const uint64_t current = published_.load(std::memory_order_acquire);
        const Record& record = records_[current % 2];
        const double ratio = record.ratio.load(std::memory_order_acquire);
        const uint64_t host_base = record.host_time.load(std::memory_order_acquire);
        const uint64_t device_base = record.device_time.load(std::memory_order_acquire);
        // Once the other record is published, this one may be under the writer's hands again.
        if (published_.load(std::memory_order_relaxed) == current)
            return device_base + static_cast<uint64_t>(
                                     static_cast<int64_t>(signed_difference(host_time, host_base) * ratio));
    }
}

} // namespace kestrova
