// The library clock: the one time scale of send times, timers and statistics.
#pragma once

#include <kestrova/clock.h>

#include <cstdint>
#include <memory>

namespace kestrova {

enum class TimeType : uint32_t {
    ptp = KVX_TIME_PTP,
    raw_ns = KVX_TIME_RAW_NANOSECONDS,
    raw_cycles = KVX_TIME_RAW_TICKS,
};

class Clock {
public:
    using TimeHandler = uint64_t (*)(void* context);

    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    virtual ~Clock();

    /// Nanoseconds on the library's time scale.
    uint64_t now() const { return handler_(context_); }

    /// The answer to an application that asks for the time.
    virtual kvx_status_t get_time(TimeType type, uint64_t& time) const = 0;

protected:
    Clock(TimeHandler handler, void* context);

private:
    TimeHandler handler_;
    void* context_;
};

/// The host's UTC. Only get_time adds the offset to TAI; now() does not.
class SysClock final : public Clock {
public:
    SysClock();
    ~SysClock() override;

    kvx_status_t get_time(TimeType type, uint64_t& time) const override;
};

/// The application's own clock.
class ExternalClock final : public Clock {
public:
    ExternalClock(TimeHandler handler, void* context);
    ~ExternalClock() override;

    kvx_status_t get_time(TimeType type, uint64_t& time) const override;
};

/// The current library clock; empty outside start-up and clean-up. It is not replaced while a stream exists,
/// so a session takes it once and keeps it.
std::shared_ptr<Clock> library_clock();

/// Replaces the library clock. The previous one goes with its last reader.
void set_library_clock(std::shared_ptr<Clock> clock);

/// The library clock for one thread that spins on it. library_clock() takes a lock, and the spinning thread
/// must not be held up by an application's thread that lost its processor while it asked for the time.
class ClockReader {
public:
    /// Always of the current library clock, which must exist.
    uint64_t now();

    /// Lets go of the clock until the next reading, so that a clock that is replaced meanwhile can die.
    void release() { clock_.reset(); }

private:
    std::shared_ptr<Clock> clock_;
};

} // namespace kestrova
