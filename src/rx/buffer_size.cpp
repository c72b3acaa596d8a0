/*
 * Derives the stride layout and memory sizes of a receive stream from the number and size of its
 * elements. calc_buffer_size() finds the device, takes the WQE counts from wqe_geometry(), decides
 * whether headers are split from data, and gets the data stride from data_stride_of(). Multiplying
 * stride and stride count gives the byte sizes. Strides are written into attr only after all tests
 * have passed, so a failed call leaves attr unchanged.
 */
#include "rx/buffer_size.h"

#include "core/log.h"
#include "core/socket_address.h"
#include "device/device.h"
#include "device/device_collection.h"
#include "device/platform_services.h"
#include "util/udp_headers.h"

#include <algorithm>
#include <bit>

namespace kestrova {
namespace {

constexpr uint32_t min_strides_per_wqe = 1024;
constexpr uint32_t max_strides_per_wqe = 65536;
constexpr uint32_t min_wqe_count = 4;
constexpr uint32_t max_wqe_count = 20;

/// 0 for 0, and where the result does not fit.
uint32_t next_power_of_two(uint32_t value)
{
    // Widened to 64 bits because rounding a value above 2^31 gives 2^32, which the cast then turns
    // into 0.
    return value == 0 ? 0 : static_cast<uint32_t>(std::bit_ceil(uint64_t{value}));
}

struct StrideRequest {
    uint32_t rx_type;
    uint32_t data_size;
    uint32_t header_size;
    bool split;
    bool has_header_area;
    bool single_wqe;
};

uint32_t data_stride_of(const StrideRequest& request)
{
    const uint32_t packet_size = request.data_size + request.header_size;
    // With an area of their own, the headers take no room in the data stride. Without one, header
    // and data share a stride: 1200 bytes of data and 20 of header take 1220.
    if (request.split)
        return request.has_header_area ? request.data_size : packet_size;
    if (!request.single_wqe)
        return striding_stride(packet_size);
    // The adapter skips the header of an eCPRI packet.
    return request.rx_type == KVX_ECPRI_PLACEMENT ? request.data_size : packet_size;
}

} // namespace

WqeGeometry wqe_geometry(uint32_t elements, bool single_wqe)
{
    if (single_wqe)
        return {1, next_power_of_two(elements)};
    // Only whole WQEs count here: 400000 elements make 6 WQEs of 65536 strides, and 20 WQEs are
    // the most.
    const uint32_t full_wqes = elements / max_strides_per_wqe;
    if (full_wqes > min_wqe_count)
        return {std::min(full_wqes, max_wqe_count), max_strides_per_wqe};
    // Few elements are spread over 4 WQEs: 10000 rounds up to 16384 and gives 4 of 4096 strides,
    // while 1000 would give 256 each and is raised to 1024.
    return {min_wqe_count, std::clamp(next_power_of_two(elements) / min_wqe_count, min_strides_per_wqe,
                                      max_strides_per_wqe)};
}

uint16_t striding_stride(uint32_t size)
{
    // Both limits are powers of two, so rounding after the clamp cannot leave the range: 1242
    // becomes 2048, 20 becomes 64 and 9000 becomes 8192.
    return static_cast<uint16_t>(std::bit_ceil(std::clamp(size, min_device_stride, max_device_stride)));
}

kvx_status_t calc_buffer_size(uint32_t rx_type, const in_addr& local_ip, kvx_in_buffer_attr& attr,
                              uint64_t* payload_size, uint64_t* header_size, uint16_t network_header_length,
                              bool single_wqe)
{
    if (!payload_size)
        return KVX_ERR_PARAM_4;
    const std::string ip = ip_to_string(local_ip);
    const auto device = find_device_by_ip(ip);
    if (!device)
        return KVX_ERR_PARAM_2;

    // Without a header block the header sizes count as 0. attr.data has no such fallback and must
    // be set.
    const kvx_in_memblock header_block = attr.hdr ? *attr.hdr : kvx_in_memblock{};
    if (header_block.min_size != header_block.max_size) {
        KV_LOG(debug, "Kestrova currently doesn's support different header sizes");
        *payload_size = 0;
        return KVX_ERR_PARAM_3;
    }
    KV_LOG(debug, "requested-> {} elements, payload_sz min/max {}/{}, hdr_sz min/max {}/{}",
           attr.num_of_elems, attr.data->min_size, attr.data->max_size, header_block.min_size,
           header_block.max_size);

    const WqeGeometry geometry = wqe_geometry(attr.num_of_elems, single_wqe);
    if (network_header_length == 0 && !single_wqe)
        network_header_length = network_header_size(get_vlan_by_ip(ip));

    uint32_t header_stride = header_block.max_size;
    // Decided before the network header is added below. A raw stream without a header block thus
    // stays unsplit; tested afterwards, a network length of 42 would pass for a header.
    const bool split = device->is_hds_supported() && rx_type != KVX_ECPRI_PLACEMENT &&
                       (rx_type == KVX_UDP_PAYLOAD || header_stride != 0);
    if (rx_type == KVX_RAW_PACKET) {
        if (header_stride + network_header_length > UINT16_MAX) {
            KV_LOG(error, "header size {} + network header size {} is larger than storage data type",
                   header_stride, network_header_length);
            return KVX_ERR_NO_RESOURCE;
        }
        header_stride += network_header_length;
    }

    const uint32_t data_stride = data_stride_of({.rx_type = rx_type,
                                                 .data_size = attr.data->max_size,
                                                 .header_size = header_stride,
                                                 .split = split,
                                                 .has_header_area = header_size != nullptr,
                                                 .single_wqe = single_wqe});
    // Widened before multiplying: 20 WQEs of 65536 strides at 8192 bytes are 10737418240 bytes,
    // more than 32 bits hold.
    const uint64_t payload_bytes = uint64_t{data_stride} * geometry.strides();
    const uint64_t header_bytes = split && header_size ? uint64_t{header_stride} * geometry.strides() : 0;
    // stride_size takes 16 bits. A striding_stride() result always fits, but split and single-WQE
    // strides are neither rounded nor clamped.
    if (data_stride > UINT16_MAX) {
        KV_LOG(error, "stride size {} is larger than storage data type", data_stride);
        return KVX_ERR_PARAM_3;
    }
    // Zero comes from a single WQE without strides or from a data stride of 0.
    if (payload_bytes == 0) {
        KV_LOG(error, "no buffer can be made of {} elements of {} bytes", attr.num_of_elems, data_stride);
        return KVX_ERR_PARAM_3;
    }
    if (split)
        KV_LOG(debug,
               "calculated-> stride size: {}, data buffer size: {} bytes, header buffer size: {} bytes",
               data_stride, payload_bytes, header_bytes);
    else
        KV_LOG(debug, "calculated-> stride size: {} packet buffer size of {} bytes", data_stride,
               payload_bytes);

    *payload_size = payload_bytes;
    if (header_size)
        *header_size = header_bytes;
    attr.data->stride_size = static_cast<uint16_t>(data_stride);
    if (attr.hdr)
        attr.hdr->stride_size = static_cast<uint16_t>(header_stride);

    if (single_wqe)
        KV_LOG(debug,
               "configured-> {} elements, strides num: {}, data stride size: {}, hdr stride size: {}, "
               "*payload_size_out = {} *hdr_size_out = {}",
               geometry.strides(), geometry.strides_per_wqe, data_stride, header_stride, payload_bytes,
               header_bytes);
    else
        KV_LOG(
            debug,
            "configured-> {} elements, tot_wqes: {}, strides num: {}, data stride size {}, hdr stride size: {} "
            "[net_len = {}], *payload_size_out = {} *hdr_size_out = {}",
            attr.num_of_elems / max_strides_per_wqe, geometry.wqe_count, geometry.strides_per_wqe,
            data_stride, header_stride, network_header_length, payload_bytes, header_bytes);
    return KVX_OK;
}

} // namespace kestrova
