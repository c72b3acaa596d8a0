// Why a port lost a frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nibx {

enum class Drop : uint8_t {
    /// Too short for its own headers, or for the place that an action or a queue reads.
    malformed,
    no_rule,
    queue_not_ready,
    /// It fits no stride.
    too_long,
    no_posted_entry,
    no_completion_room,
    key_violation,
    /// It arrived while the host's buffer for the port was full.
    wire_overrun,
    /// The host would not send it: the link is down, or the frame exceeds the MTU.
    wire_refused,
};

constexpr size_t drop_reason_count = static_cast<size_t>(Drop::wire_refused) + 1;

} // namespace nibx
