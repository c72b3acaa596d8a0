#include "bench/harness/veth.h"

#include "bench/harness/measure.h"
#include "core/format_text.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sched.h>
#include <sstream>

namespace kestrova::bench {
namespace {

cpu_set_t processors_of_this_thread()
{
    cpu_set_t processors;
    CPU_ZERO(&processors);
    require_of_host(sched_getaffinity(0, sizeof processors, &processors) == 0, "find the processors");
    return processors;
}

/// The last quarter of the processors, and at least one, for the far end's kernel: one for each flow, picked
/// by its hash. The rest stay with this thread and the threads that it starts.
cpu_set_t far_end_share(const cpu_set_t& processors)
{
    const int far_count = std::max(1, CPU_COUNT(&processors) / 4);
    cpu_set_t far;
    CPU_ZERO(&far);
    for (int processor = CPU_SETSIZE - 1, taken = 0; processor >= 0 && taken < far_count; --processor) {
        if (CPU_ISSET(processor, &processors)) {
            CPU_SET(processor, &far);
            ++taken;
        }
    }
    return far;
}

/// Written as the kernel writes a mask: 32 bits a group, the highest group first.
std::string mask_text(const cpu_set_t& processors)
{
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

Veth::Veth() : near_end_{processors_of_this_thread()}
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
    // stack; now it hands each frame to a processor of the far end's share, picked by the flow. This thread
    // and the ports and streams that it starts keep off those, or a port that runs where its flow is steered
    // would do that work inline again. Only a mount of the network's own /sys shows its interfaces, so it is
    // made in a mount namespace that goes with the command.
    const cpu_set_t far_end = far_end_share(near_end_);
    const std::string command = format_text(
        "unshare --mount sh -c 'mount -t sysfs sysfs /sys && echo {} > /sys/class/net/{}/queues/rx-0/rps_cpus'",
        mask_text(far_end), far_name);
    require(std::system(command.c_str()) == 0, "cannot have the far end receive on other processors");
    if (CPU_COUNT(&far_end) < CPU_COUNT(&near_end_)) {
        cpu_set_t near_end;
        CPU_XOR(&near_end, &near_end_, &far_end);
        require_of_host(sched_setaffinity(0, sizeof near_end, &near_end) == 0,
                        "keep off the far end's processors");
    }
}

Veth::~Veth()
{
    sched_setaffinity(0, sizeof near_end_, &near_end_);
}

uint64_t Veth::frames_at_far_end() const
{
    uint64_t bytes = 0;
    uint64_t frames = 0;
    std::istringstream{proc_entry("/proc/thread-self/net/dev", far_name)} >> bytes >> frames;
    return frames;
}

} // namespace kestrova::bench
