#include "bench/harness/veth.h"

#include "bench/harness/measure.h"
#include "core/format_text.h"

#include <fstream>
#include <sstream>

namespace kestrova::bench {

Veth::Veth()
{
    require(network_.add_veth_pair(near_name, far_name) &&
                network_.ip(format_text("address add {}/24 dev {}", near_ip, near_name)) &&
                network_.ip(format_text("route add 224.0.0.0/4 dev {}", near_name)),
            "cannot make a veth pair");
}

void Veth::give_far_end_an_address() const
{
    require(network_.ip(format_text("address add {}/24 dev {}", far_ip, far_name)), "cannot add an address");

    // The kernel is to treat the packets as another host's, and not drop them early for their local source.
    std::ofstream{"/proc/sys/net/ipv4/conf/all/accept_local"} << 1;
    for (const char* name : {"all", far_name})
        std::ofstream{format_text("/proc/sys/net/ipv4/conf/{}/rp_filter", name)} << 0;
}

uint64_t Veth::frames_at_far_end() const
{
    uint64_t bytes = 0;
    uint64_t frames = 0;
    std::istringstream{proc_entry("/proc/thread-self/net/dev", far_name)} >> bytes >> frames;
    return frames;
}

} // namespace kestrova::bench
