// The values of a session description that are known outside the parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova {

enum class sdp_media_type : int32_t { audio = 1, video, data, unsupported };

/// The sender type of SMPTE ST 2110-21: narrow, narrow linear or wide.
enum class sdp_tp : int32_t { unspecified, TPN, TPNL, TPW };

enum class sdp_scan_type : int32_t { none, interlaced, segmented, progressive };

/// General or block packing, SMPTE ST 2110-20.
enum class sdp_packing_mode : int32_t { none, GPM, BPM };

enum class sdp_colorimetry : int32_t {
    UNSPECIFIED,
    BT601,
    BT709,
    BT2020,
    BT2100,
    ST2065_1,
    ST2065_3,
    XYZ,
    ALPHA
};

/// What the RTP timestamp stands for, SMPTE ST 2110-10.
enum class sdp_ts_mode : int32_t { NEW, SAMP, PRES };

/// The transmission model of SMPTE ST 2110-40: low-latency or compatible.
enum class sdp_tm : int32_t { none, LLTM, CTM };

/// The b= lines of one level. All other bandwidth types share the last slot.
struct sdp_bandwidth {
    std::optional<int32_t> ct, as, rr, rs, tias, other;
};

/// A format parameter that belongs to the codec of an ST 2110-22 stream.
struct sdp_extra_param {
    std::string key;
    std::optional<std::string> value;

    bool operator==(const sdp_extra_param&) const = default;
};

} // namespace kestrova
