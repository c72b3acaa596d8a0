// A send queue that runs faster than its stream is held back by a dummy entry every so many packets.
#pragma once

#include <cstdint>

namespace kestrova {

class DummySchedule {
public:
    /// `interval` is packets for each dummy, and below 1 for several dummies a packet; 0 means none.
    DummySchedule(double interval, double initial)
        : interval_{interval}, initial_{initial}, accumulator_{initial}
    {}

    /// True when no dummy falls due within that many packets, so that they need not be stepped through.
    bool quiet_for(uint64_t packets) const
    {
        return interval_ <= 0 || accumulator_ + static_cast<double>(packets) < interval_;
    }

    /// Counts packets that no dummy follows. Those that fall due meanwhile stay due.
    void pass(uint64_t packets) { accumulator_ += static_cast<double>(packets); }

    /// Counts packets together with the dummies that count_ahead gave for them.
    void pass_with_dummies(uint64_t packets, uint64_t dummies)
    {
        accumulator_ += static_cast<double>(packets) - static_cast<double>(dummies) * interval_;
    }

    /// Counts one packet, and returns the number of dummies that are due behind it.
    uint32_t step()
    {
        pass(1);
        uint32_t due = 0;
        for (; interval_ > 0 && accumulator_ >= interval_; ++due)
            accumulator_ -= interval_;
        return due;
    }

    /// The dummies that the next packets will bring, with or without those behind the last of them.
    uint64_t count_ahead(uint64_t packets, bool skip_trailing) const
    {
        if (packets == 0 || quiet_for(packets))
            return 0;
        DummySchedule copy = *this;
        uint64_t due = 0;
        for (uint64_t packet = 1; packet < packets; ++packet)
            due += copy.step();
        return skip_trailing ? due : due + copy.step();
    }

    void clear() { accumulator_ = 0; }
    void rewind() { accumulator_ = initial_; }

private:
    double interval_;
    double initial_;
    double accumulator_;
};

} // namespace kestrova
