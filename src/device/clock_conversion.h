// Tells the adapter's time from the host's counter, so that reading the PTP clock never touches the adapter.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace kestrova {

/// One moment on both clocks, in nanoseconds.
struct ClockSample {
    uint64_t host_time = 0;
    uint64_t device_time = 0;
    /// False when it is not known how long the adapter's clock word had been showing that time.
    bool is_exact = true;
};

/// Waits for the adapter's clock word to change, 20 ms at most, and takes the host's time at that edge. On
/// hardware that is the very next read. `read_device` answers 0 when it cannot read, and there is no sample.
std::optional<ClockSample> sample_clocks(const std::function<uint64_t()>& read_device,
                                         const std::function<uint64_t()>& read_host);

/// One thread at a time adds samples, while any number convert.
class ClockConversion {
public:
    /// A sample that is not exact counts only for want of any other.
    void add_sample(const ClockSample& sample);

    /// `host_time` may lie on either side of the last sample.
    uint64_t to_device_time(uint64_t host_time) const;

private:
    struct Record {
        /// Device nanoseconds for each host nanosecond.
        std::atomic<double> ratio{1.0};
        std::atomic<uint64_t> host_time{0};
        std::atomic<uint64_t> device_time{0};
    };

    void measure_ratio(const ClockSample& sample);

    /// The current record is the one at `published_` modulo 2, and the other one is written. So a reader
    /// never waits for the writer, which runs at a lower priority.
    std::array<Record, 2> records_;
    std::atomic<uint64_t> published_{0};

    // The writer's own.
    double ratio_ = 1.0;
    std::optional<ClockSample> older_;
    std::optional<ClockSample> newer_;
};

} // namespace kestrova
