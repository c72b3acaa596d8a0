// How long a completion queue holds an event back, and where those numbers come from.
#pragma once

#include "core/options.h"

#include <cstdint>

namespace kestrova {

struct CqModeration {
    uint32_t period = 0;
    uint32_t count = 0;
};

constexpr CqModeration default_cq_moderation{.period = 4095, .count = 1024};

// The names come count first, the reverse of the struct's order. Both are plain strings, so a
// swapped pair would still compile and load each setting into the other field.
inline CqModeration moderation_from_environment(const char* count_name, const char* period_name)
{
    CqModeration moderation;
    // The two settings are read independently, each with its own default, so one can be overridden
    // without the other.
    kestrova_get_user_env(count_name, moderation.count, default_cq_moderation.count, false);
    kestrova_get_user_env(period_name, moderation.period, default_cq_moderation.period, false);
    return moderation;
}

inline CqModeration receive_moderation()
{
    return moderation_from_environment(env::cq_moderation_rx_count, env::cq_moderation_rx_period);
}

inline CqModeration transmit_moderation()
{
    return moderation_from_environment(env::cq_moderation_tx_count, env::cq_moderation_tx_period);
}

} // namespace kestrova
