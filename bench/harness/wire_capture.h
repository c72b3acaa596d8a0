// What arrives at an interface, with the kernel's timestamps.
#pragma once

#include "platform/linux/file_descriptor.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <thread>

namespace kestrova::bench {

struct Arrival {
    uint64_t utc_ns;
    uint16_t sequence;
    bool ends_frame;
};

using Arrivals = std::deque<Arrival>;

/// Notes the RTP packets to our port, from its construction until finish().
class WireCapture {
public:
    explicit WireCapture(const char* interface);
    ~WireCapture();

    Arrivals finish();

private:
    void read_ring();
    void stop();

    platform::FileDescriptor socket_;
    uint8_t* ring_ = nullptr;
    size_t next_slot_ = 0;
    Arrivals arrivals_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

} // namespace kestrova::bench
