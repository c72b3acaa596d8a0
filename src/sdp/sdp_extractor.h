// Turns one media block of a session description into the parameters of its stream, and of the stream's
// duplicate on a second path (RFC 7104) when the block is in a group.
#pragma once

#include "sdp/stream_params.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrova {

class SdpExtractor {
public:
    /// Logs the reason and throws std::invalid_argument when the text or the index is refused.
    SdpExtractor(std::string_view sdp, uint32_t media_block_index);

    /// 1, or 2 with a duplicate.
    int count() const { return static_cast<int>(streams_.size()); }

    /// Streams are in the order of the a=group line, so the first need not be the block that was asked for.
    const SdpStreamParams& stream(int i) const { return streams_.at(static_cast<size_t>(i)); }

    /// The frame rate of a video or ancillary stream; -1 for audio, or when there is no such stream.
    double get_fps(int i) const;

    /// `none` when there is no such stream.
    sdp_scan_type get_scan_type(int i) const;

private:
    bool has_stream(int i) const { return i >= 0 && i < count(); }

    std::vector<SdpStreamParams> streams_;
};

} // namespace kestrova
