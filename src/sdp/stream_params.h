// What a session description says about one stream.
#pragma once

#include "sdp/values.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

enum class SdpStreamType : int32_t {
    none,
    ST2110_20,
    ST2110_22,
    ST2022_6,
    ST2022_8,
    ST2110_30_31,
    ST2110_40
};

constexpr sdp_media_type stream_type_to_media_type(SdpStreamType type)
{
    switch (type) {
    case SdpStreamType::ST2110_20:
    case SdpStreamType::ST2110_22:
    case SdpStreamType::ST2022_6:
    case SdpStreamType::ST2022_8:
        return sdp_media_type::video;
    case SdpStreamType::ST2110_30_31:
        return sdp_media_type::audio;
    case SdpStreamType::ST2110_40:
        return sdp_media_type::data;
    default:
        return sdp_media_type::unsupported;
    }
}

/// A field keeps its default where the description is silent. Frame rates and the packet time are as the text
/// gives them, so they may be 0, negative or huge: whoever paces by them checks them.
struct SdpStreamParams {
    int32_t media_block_index = 0; ///< Among all m= lines, from 0.
    std::string encoding_name;     ///< ST 2110-20 and -22 only.
    std::string source_address;
    std::string destination_address;
    uint16_t port = 0;
    uint8_t ttl = 64;
    uint32_t clock_rate = 0; ///< ST 2110 only.
    sdp_bandwidth bandwidth;
    SdpStreamType stream_type = SdpStreamType::none;

    // Video
    int32_t packet_size = 0; ///< Block packing only, with all headers.
    double bit_rate = 0;     ///< Block packing only.
    uint16_t width = 0;
    uint16_t height = 0;
    bool fps_is_integer = false; ///< Otherwise it is a multiple of 1/1001.
    sdp_packing_mode packing_mode = sdp_packing_mode::none;
    int32_t packets_per_frame = 0; ///< Block packing only.
    double fps = 0;
    sdp_tp tp = sdp_tp::unspecified;
    sdp_scan_type scan_type = sdp_scan_type::progressive;
    sdp_colorimetry colorimetry = sdp_colorimetry::UNSPECIFIED;
    uint16_t max_udp = 0;
    uint64_t troff = 0;
    uint16_t cmax = 0; ///< 0 when absent.
    sdp_ts_mode ts_mode = sdp_ts_mode::PRES;
    uint64_t ts_delay = 0;
    std::vector<sdp_extra_param> extra_params;

    // Audio
    int32_t bit_depth = 0;
    int32_t channels = 0;
    double ptime = 0; ///< Milliseconds.

    // Ancillary data
    bool anc_fps_is_integer = false;
    double anc_fps = 0;
    uint64_t anc_troff = 0;
    sdp_tm anc_tm = sdp_tm::none;
};

} // namespace kestrova
