// The send time of a commit, as the application gives it and as a session takes it.
#pragma once

#include "core/clock.h"

#include <kestrova/output.h>

namespace kestrova {

struct SendTime {
    /// Absolute, or 0 for as soon as possible.
    uint64_t time = 0;
    /// What the clock said, if it had to be read.
    uint64_t now = 0;
    bool has_passed = false;
};

inline SendTime resolve_send_time(const Clock& clock, uint64_t send_time, uint32_t flags)
{
    if (send_time == 0)
        return {};
    const uint64_t now = clock.now();
    if (flags & KVX_COMMIT_RELATIVE_TIME)
        return {.time = now + send_time, .now = now};
    return {.time = send_time, .now = now, .has_passed = send_time < now};
}

} // namespace kestrova
