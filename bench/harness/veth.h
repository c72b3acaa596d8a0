// A cable for the rows that need a real wire.
#pragma once

#include "support/linux/network_namespace.h"

#include <cstdint>
#include <sched.h>

namespace kestrova::bench {

/// Moves the calling thread into a network of its own, which holds nothing but a veth pair and goes with the
/// process. Multicast leaves through the near end.
class Veth {
public:
    static constexpr const char* near_name = "near";
    static constexpr const char* near_ip = "198.51.100.1";
    static constexpr const char* far_name = "far";
    static constexpr const char* far_ip = "198.51.100.2";

    /// Whether this process has the privilege.
    static bool can_be_made() { return test::NetworkNamespace{}.is_entered(); }

    Veth();
    Veth(const Veth&) = delete;
    Veth& operator=(const Veth&) = delete;
    /// Gives the calling thread back the processors that it had.
    ~Veth();

    /// Makes the far end a host, whose kernel receives on a processor of its own that it picks by the flow;
    /// the calling thread, and what it starts from then on, keeps off those. Until then the far end counts
    /// what arrives and drops it, so that a sender, on whose thread the kernel does the receiving too, pays
    /// the least for that.
    void give_far_end_an_address() const;

    uint64_t frames_at_far_end() const;

private:
    /// The calling thread's processors, as it had them.
    cpu_set_t near_end_;
    test::NetworkNamespace network_;
};

} // namespace kestrova::bench
