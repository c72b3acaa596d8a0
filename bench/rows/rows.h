// The rows of the benchmark. Each runs in a process of its own, and throws when it cannot give an honest
// figure.
#pragma once

#include "bench/harness/table.h"
#include "bench/streams/packet.h"

namespace kestrova::bench {

struct Settings {
    /// How long the rows that run in real time last.
    uint32_t seconds = 30;
    /// Captures on the sending interface of the veth rows, to make its wire slower.
    uint32_t captures = 0;

    uint64_t frames() const { return uint64_t{seconds} * default_frame_rate; }
};

// library_cost.cpp
Lines send_cost(const Settings&);
Lines receive_cost(const Settings&);
Lines statistics_cost(const Settings&);

// in_process.cpp
Lines unpaced_in_process(const Settings&);
Lines steering_cost(const Settings&);

// real_time.cpp
Lines many_streams(const Settings&);
Lines received_over_veth(const Settings&);

// on_the_wire.cpp
Lines paced_over_veth(const Settings&);
Lines unpaced_over_veth(const Settings&);

// scaling.cpp
Lines paced_rate_over_veth(const Settings&);

// footprint.cpp
Lines footprint(const Settings&);

} // namespace kestrova::bench
