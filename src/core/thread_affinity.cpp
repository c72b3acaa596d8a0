/*
 * Applies the first word of a CPU mask to a thread through the platform layer and reports the
 * result as a bool.
 */
#include "core/thread_affinity.h"

#include "core/log.h"
#include "platform/thread.h"

#include <span>

namespace kestrova {

bool kestrova_set_thread_affinity(std::thread& thread, const CpuMask& mask)
{
    // Bits here only cause a warning, one for each non-zero word; CPU 64 is bit 0 of word 1.
    for (const uint64_t word : std::span{mask}.subspan(1)) {
        if (word != 0)
            KV_LOG(warning, "Kestrova doesn't support setting thread affinity to CPUs beyond the first 64");
    }

    const platform::AffinityChange change = platform::set_thread_affinity(thread, mask[0]);
    if (change.error != 0) {
        KV_LOG(error, "failed setting CPU affinity, Error {}", change.error);
        return false;
    }
    KV_LOG(debug, "successfully set thread affinity using cpu mask: 0x{:x}, previous mask: 0x{:x}", mask[0],
           change.previous_mask);
    return true;
}

} // namespace kestrova
