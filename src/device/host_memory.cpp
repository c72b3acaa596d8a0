#include "device/host_memory.h"

#include "core/log.h"

#include <atomic>

namespace kestrova {

platform::AvailableMemory host_memory()
{
    platform::AvailableMemory host = platform::available_memory();
    // A stream that the group cannot hold is then not refused, and the kernel ends the process as it grows:
    // this line may be all that the user learns of it.
    static std::atomic<bool> has_said{false};
    if (!host.unseen_group.empty() && !has_said.exchange(true))
        KV_LOG(
            error,
            "the process is in the memory control group {}, whose limit it cannot read: neither its own "
            "mounts nor those of the processes that started it show the group; streams are weighed against "
            "the host's memory alone",
            host.unseen_group);
    return host;
}

} // namespace kestrova
