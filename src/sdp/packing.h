// How many packets, and of what size, a video frame takes in the block packing mode of SMPTE ST 2110-20.
#pragma once

#include "sdp/fmtp_records.h"

#include <cstdint>
#include <optional>

namespace kestrova {

struct sdp_packet_info {
    int32_t packets_per_frame = 0;
    int32_t packet_size = 0; ///< With all headers.
};

/// Zeroes for general packing, where the sender chooses. None without a packing mode or a pixel group.
std::optional<sdp_packet_info> extract_packet_info(const sdp_fmt_video& video);

} // namespace kestrova
