// The sequence numbers by which a direct-placement queue orders packets.
#pragma once

#include "adapter/steering/frame.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace nibx {

enum class WireProtocol : uint8_t { rtp = 0, rtp_extended = 1, ecpri = 4 };

/// The sequence of the UDP payload that starts at `payload`; nothing if it is too short to have one.
std::optional<uint32_t> placement_sequence(WireProtocol protocol, const Frame& frame, size_t payload);

} // namespace nibx
