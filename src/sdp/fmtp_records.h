// What an a=fmtp line says, in one record for each family of streams.
#pragma once

#include "sdp/values.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrova {

enum class sdp_sampling {
    YCbCr_444,
    YCbCr_422,
    YCbCr_420,
    CLYCbCr_444,
    CLYCbCr_422,
    CLYCbCr_420,
    ICtCp_444,
    ICtCp_422,
    ICtCp_420,
    RGB,
    XYZ,
    KEY,
};

enum class sdp_depth { bits_8, bits_10, bits_12, bits_16, bits_16f };

/// The transfer characteristic system.
enum class sdp_tcs {
    UNSPECIFIED,
    SDR,
    PQ,
    HLG,
    LINEAR,
    BT2100LINPQ,
    BT2100LINHLG,
    ST2065_1,
    ST428_1,
    DENSITY,
    ST2115LOGS3,
};

enum class sdp_range { NARROW, FULL, FULLPROTECT };

/// The SMPTE standard number: the document and edition that the stream follows.
enum class sdp_ssn {
    none,
    ST2110_20_2017,
    ST2110_20_2021,
    ST2110_22_2019,
    ST2110_22_2022,
    ST2110_40_2018,
    ST2110_40_2021,
};

/// The two UDP size limits of SMPTE ST 2110-10.
constexpr uint16_t sdp_standard_max_udp = 1460;
constexpr uint16_t sdp_extended_max_udp = 8960;

/// N or N/1001 frames a second. The numerator is 0 when no rate was given.
struct sdp_exact_frame_rate {
    bool is_integer = false;
    uint32_t numerator = 0;
};

struct sdp_aspect_ratio {
    uint32_t width = 1;
    uint32_t height = 1;
};

/// SMPTE ST 2110-20 and -22.
struct sdp_fmt_video {
    uint16_t max_udp = sdp_standard_max_udp;
    sdp_ts_mode ts_mode = sdp_ts_mode::NEW;
    uint64_t ts_delay = 0;
    sdp_sampling sampling = sdp_sampling::YCbCr_444;
    sdp_depth depth = sdp_depth::bits_8;
    uint16_t width = 0;
    uint16_t height = 0;
    sdp_exact_frame_rate exact_frame_rate;
    sdp_colorimetry colorimetry = sdp_colorimetry::UNSPECIFIED;
    sdp_packing_mode packing_mode = sdp_packing_mode::none;
    sdp_tp tp = sdp_tp::unspecified;
    sdp_ssn ssn = sdp_ssn::none;
    sdp_scan_type scan = sdp_scan_type::progressive;
    sdp_tcs tcs = sdp_tcs::SDR;
    sdp_range range = sdp_range::NARROW;
    sdp_aspect_ratio pixel_aspect_ratio;
    uint64_t troff = 0;
    uint16_t cmax = 0;
    std::vector<sdp_extra_param> extra_params;
};

/// SMPTE ST 2110-30 and -31.
struct sdp_fmt_audio {
    uint16_t max_udp = sdp_standard_max_udp;
    sdp_ts_mode ts_mode = sdp_ts_mode::NEW;
    uint64_t ts_delay = 0;
    std::string channel_order;
};

/// A kind of ancillary data packet, RFC 8331.
struct sdp_did_sdid {
    uint8_t did;
    uint8_t sdid;

    bool operator==(const sdp_did_sdid&) const = default;
};

/// SMPTE ST 2110-40.
struct sdp_fmt_anc {
    uint16_t max_udp = sdp_standard_max_udp;
    sdp_ts_mode ts_mode = sdp_ts_mode::NEW;
    uint64_t ts_delay = 0;
    sdp_ssn ssn = sdp_ssn::none;
    sdp_exact_frame_rate exact_frame_rate;
    uint64_t troff = 0;
    sdp_tm tm = sdp_tm::none;
    std::vector<sdp_did_sdid> did_sdids;
    std::optional<uint32_t> vpid_code;
};

/// SMPTE ST 2022-8.
struct sdp_fmt_2022 {
    sdp_tp tp = sdp_tp::unspecified;
    uint64_t troff = 0;
};

/// The plain text, unless a profile has read it.
using sdp_fmtp_value = std::variant<std::string, sdp_fmt_video, sdp_fmt_audio, sdp_fmt_anc, sdp_fmt_2022>;

} // namespace kestrova
