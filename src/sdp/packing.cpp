#include "sdp/packing.h"

#include <array>

namespace kestrova {
namespace {

constexpr int32_t block_size = 180;
constexpr int32_t max_udp_overhead = 40;
/// Ethernet (14), IPv4 (20), UDP (8), RTP (12), and a payload header with one sample row (8).
constexpr int32_t header_size = 62;

/// The smallest run of pixels that ends on an octet boundary.
struct pgroup {
    int32_t octets;
    int32_t pixels;
};

/// For the depths 8, 10, 12, 16 and 16f.
using pgroups_by_depth = std::array<std::optional<pgroup>, 5>;

constexpr pgroups_by_depth full{pgroup{3, 1}, pgroup{15, 4}, pgroup{9, 2}, pgroup{6, 1}, pgroup{6, 1}};
constexpr pgroups_by_depth half{pgroup{4, 2}, pgroup{5, 2}, pgroup{6, 2}, pgroup{8, 2}, pgroup{8, 2}};
constexpr pgroups_by_depth quarter{pgroup{6, 4}, pgroup{15, 8}, pgroup{9, 4}, std::nullopt, std::nullopt};
constexpr pgroups_by_depth key{pgroup{1, 1}, pgroup{5, 4}, pgroup{3, 2}, pgroup{2, 1}, pgroup{2, 1}};

/// In the order of sdp_sampling.
constexpr std::array pgroup_table{
    full, half, quarter, // YCbCr 4:4:4, 4:2:2, 4:2:0
    full, half, quarter, // CLYCbCr
    full, half, quarter, // ICtCp
    full, full, key,     // RGB, XYZ, KEY
};
static_assert(pgroup_table.size() == static_cast<size_t>(sdp_sampling::KEY) + 1);

std::optional<pgroup> extract_pgroup_info(const sdp_fmt_video& video)
{
    return pgroup_table[static_cast<size_t>(video.sampling)][static_cast<size_t>(video.depth)];
}

} // namespace

std::optional<sdp_packet_info> extract_packet_info(const sdp_fmt_video& video)
{
    if (video.packing_mode == sdp_packing_mode::GPM)
        return sdp_packet_info{};
    const auto group = extract_pgroup_info(video);
    if (video.packing_mode != sdp_packing_mode::BPM || !group)
        return std::nullopt;

    const int32_t payload = (video.max_udp - max_udp_overhead) / block_size * block_size;
    const int32_t pixels_per_packet = payload / group->octets * group->pixels;
    const int32_t pixels_per_frame = video.width * video.height; // 15 bits each
    return sdp_packet_info{
        .packets_per_frame = (pixels_per_frame + pixels_per_packet - 1) / pixels_per_packet,
        .packet_size = header_size + payload,
    };
}

} // namespace kestrova
