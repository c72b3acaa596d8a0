// Reads the video, audio or ancillary parameters of a stream out of its media block.
#pragma once

#include "sdp/session.h"
#include "sdp/stream_params.h"

namespace kestrova {

/// The stream is the block's first payload format. False only when that is of no known kind: a missing frame
/// rate or packet time is logged and left at 0, for the sender to judge.
bool extract_stream_params(const sdp_media& media, SdpStreamParams& stream);

} // namespace kestrova
