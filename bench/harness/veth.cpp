#include "bench/harness/veth.h"

#include "bench/harness/measure.h"
#include "core/format_text.h"

#include <cstdlib>
#include <fstream>
#include <sched.h>
#include <sstream>

namespace kestrova::bench {
namespace {

/// The processors that this process may run on, written as the kernel writes a mask: 32 bits a group, the
/// highest group first.
std::string processor_mask()
{
    cpu_set_t processors;
    CPU_ZERO(&processors);
    require_of_host(sched_getaffinity(0, sizeof processors, &processors) == 0, "find the processors");
    int highest = CPU_SETSIZE - 1;
    while (highest > 0 && !CPU_ISSET(highest, &processors))
        --highest;

    std::string mask;
    for (int group = highest / 32; group >= 0; --group) {
        uint32_t bits = 0;
        for (int bit = 0; bit < 32; ++bit)
            bits |= CPU_ISSET(group * 32 + bit, &processors) ? uint32_t{1} << bit : 0;
        mask += mask.empty() ? format_text("{:x}", bits) : format_text(",{:08x}", bits);
    }
    return mask;
}

} // namespace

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

    // A host receives on processors of its own. Left alone, the kernel would do the far end's receiving on
    // the sending thread, inside its system call, and hold up the near end's port with the far end's IP
    // stack; now it hands each frame to a processor that it picks by the flow. Only a mount of the network's
    // own /sys shows its interfaces, so it is made in a mount namespace that goes with the command.
    const std::string command = format_text(
        "unshare --mount sh -c 'mount -t sysfs sysfs /sys && echo {} > /sys/class/net/{}/queues/rx-0/rps_cpus'",
        processor_mask(), far_name);
    require(std::system(command.c_str()) == 0, "cannot have the far end receive on other processors");
}

uint64_t Veth::frames_at_far_end() const
{
    uint64_t bytes = 0;
    uint64_t frames = 0;
    std::istringstream{proc_entry("/proc/thread-self/net/dev", far_name)} >> bytes >> frames;
    return frames;
}

} // namespace kestrova::bench
