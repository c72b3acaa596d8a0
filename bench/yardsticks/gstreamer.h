// The usual way to put uncompressed video on a wire from Linux.
#pragma once

#include <cstdint>

namespace kestrova::bench {

/// Sends 1080p60 through `rtpvrawpay ! udpsink` in real time, from the near end of the veth pair, and returns
/// when it is done. False when GStreamer is missing or fails.
bool send_with_gstreamer(uint64_t frames);

} // namespace kestrova::bench
