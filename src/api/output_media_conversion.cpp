#include "api/output_media_conversion.h"

#include <algorithm>
#include <span>

namespace kestrova {
namespace {

bool is_registered(const kvn_output_media_sub_block& area)
{
    return area.addr && (area.mkey != KVN_MKEY_INVALID || area.dup_mkey != KVN_MKEY_INVALID);
}

} // namespace

std::vector<kvx_mem_block> convert_media_stream_descriptor(const kvn_output_media_stream_params& stream,
                                                           kvx_out_stream_params& params,
                                                           kvx_buffer_attr& buffer_attr, kvx_qos_attr& qos)
{
    const bool has_headers = stream.sub_block_count == KVX_MAX_SUB_BLOCKS;
    const size_t payload_index = stream.sub_block_count - 1;
    constexpr kvn_output_media_sub_block no_header{};

    auto attr_flags = static_cast<uint32_t>(stream.attributes);
    std::vector<kvx_mem_block> blocks;
    blocks.reserve(stream.block_count);
    for (const kvn_output_media_mem_block& block : std::span{stream.mem.blocks, stream.block_count}) {
        const kvn_output_media_sub_block& payload = block.sub_blocks[payload_index];
        const kvn_output_media_sub_block& header = has_headers ? block.sub_blocks[0] : no_header;
        blocks.push_back({.data_ptr = payload.addr,
                          .app_hdr_ptr = header.addr,
                          .data_size_arr = payload.packet_layout,
                          .app_hdr_size_arr = header.packet_layout,
                          .chunks_num = block.chunk_count,
                          .data_mkey = {payload.mkey, payload.dup_mkey},
                          .app_hdr_mkey = {header.mkey, header.dup_mkey}});
        if (is_registered(payload))
            attr_flags |= KVX_OUT_BUFFER_ATTR_DATA_MKEY;
        if (is_registered(header))
            attr_flags |= KVX_OUT_BUFFER_ATTR_APP_HDR_MKEY;
    }

    qos = {.dscp = stream.dscp, .pcp = stream.pcp};
    buffer_attr = {.chunk_size_in_strides = stream.packets_per_chunk,
                   .mem_block_array = blocks.data(),
                   .mem_block_array_len = blocks.size(),
                   .data_stride_size = stream.stride_size[payload_index],
                   .app_hdr_stride_size = has_headers ? stream.stride_size[0] : uint16_t{0},
                   .attr_flags = attr_flags};
    params = {.sdp_chr = stream.media.sdp,
              .buffer_attr = &buffer_attr,
              .qos = &qos,
              .ecn = stream.ecn,
              .packets_per_frame = stream.packets_per_frame,
              .media_block_index = stream.idx_in_sdp,
              .source_ports = stream.source_ports,
              // Only verification refuses a larger count, and the description holds no more than these.
              .source_port_count = std::min<size_t>(stream.source_port_count, KVX_MAX_REDUNDANT_STREAMS),
              .flags = stream.attributes};
    return blocks;
}

} // namespace kestrova
