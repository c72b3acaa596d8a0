// The calls that fill the description of a media output stream and of its memory blocks.
#include "api/export_frame.h"
#include "core/log.h"

#include <kestrova/output_media.h>

#include <algorithm>

using namespace kestrova;

namespace {

/// A block's count is stored unchecked, so it alone does not keep an index inside the block.
kvn_output_media_sub_block* find_sub_block(kvn_output_media_mem_block* block, size_t index)
{
    if (!block || index >= block->sub_block_count || index >= KVX_MAX_SUB_BLOCKS)
        return nullptr;
    return &block->sub_blocks[index];
}

} // namespace

void kvn_output_media_init_mem_blocks_v1(kvn_output_media_mem_block* blocks, size_t count)
{
    for (size_t i = 0; blocks && i < count; ++i) {
        blocks[i].chunk_count = 0;
        blocks[i].sub_block_count = 0;
        for (kvn_output_media_sub_block& sub_block : blocks[i].sub_blocks)
            sub_block = {nullptr, 0, KVN_MKEY_INVALID, KVN_MKEY_INVALID, nullptr};
    }
    if (!blocks || !library_ready())
        KV_LOG(error, "Failed to initialize media-stream memory blocks - NULL pointer input.");
}

void kvn_output_media_set_chunk_count_v1(kvn_output_media_mem_block* block, size_t count)
{
    if (block)
        block->chunk_count = count;
}

void kvn_output_media_set_sub_block_count_v1(kvn_output_media_mem_block* block, size_t count)
{
    if (block)
        block->sub_block_count = count;
}

kvn_output_media_sub_block* kvn_output_media_get_sub_block_v1(kvn_output_media_mem_block* block, size_t index)
{
    kvn_output_media_sub_block* sub_block = find_sub_block(block, index);
    if (sub_block)
        sub_block->dup_mkey = KVN_MKEY_INVALID;
    return sub_block;
}

kvn_output_media_sub_block* kvn_output_media_get_dup_sub_block_v1(kvn_output_media_mem_block* block,
                                                                  size_t index)
{
    return find_sub_block(block, index);
}

void kvn_output_media_set_packet_layout_v1(kvn_output_media_mem_block* block, size_t index,
                                           const uint16_t* packet_sizes)
{
    if (kvn_output_media_sub_block* sub_block = find_sub_block(block, index))
        sub_block->packet_layout = packet_sizes;
}

kvx_status_t kvn_output_media_init_v1(kvn_output_media_stream_params* stream)
{
    if (!stream)
        return KVX_OK;
    // Member by member, which leaves the padding as the caller has it.
    stream->attributes = 0;
    stream->media = {};
    stream->idx_in_sdp = 0;
    stream->packets_per_frame = 0;
    stream->source_port_count = 0;
    std::fill_n(stream->source_ports, KVX_MAX_REDUNDANT_STREAMS, 0);
    stream->dscp = stream->pcp = stream->ecn = 0;
    stream->packets_per_chunk = 0;
    std::fill_n(stream->stride_size, KVX_MAX_SUB_BLOCKS, 0);
    stream->block_count = 0;
    stream->sub_block_count = 0;
    stream->mem = {};
    return KVX_OK;
}

void kvn_output_media_set_sdp_v1(kvn_output_media_stream_params* stream, const char* sdp)
{
    if (stream)
        stream->media.sdp = sdp;
}

void kvn_output_media_set_idx_in_sdp_v1(kvn_output_media_stream_params* stream, uint32_t index)
{
    if (stream)
        stream->idx_in_sdp = index;
}

void kvn_output_media_set_packets_per_frame_v1(kvn_output_media_stream_params* stream, uint32_t count)
{
    if (stream)
        stream->packets_per_frame = count;
}

void kvn_output_media_set_source_ports_v1(kvn_output_media_stream_params* stream, const uint16_t* ports,
                                          size_t count)
{
    if (!stream || !ports)
        return;
    // Too large a count is kept, for the create to refuse.
    stream->source_port_count = count;
    std::copy_n(ports, std::min<size_t>(count, KVX_MAX_REDUNDANT_STREAMS), stream->source_ports);
}

void kvn_output_media_set_dscp_v1(kvn_output_media_stream_params* stream, uint8_t dscp)
{
    if (stream)
        stream->dscp = dscp;
}

void kvn_output_media_set_pcp_v1(kvn_output_media_stream_params* stream, uint8_t pcp)
{
    if (stream)
        stream->pcp = pcp;
}

void kvn_output_media_set_ecn_v1(kvn_output_media_stream_params* stream, uint8_t ecn)
{
    if (stream)
        stream->ecn = ecn;
}

void kvn_output_media_set_packets_per_chunk_v1(kvn_output_media_stream_params* stream, size_t count)
{
    if (stream)
        stream->packets_per_chunk = count;
}

void kvn_output_media_set_chunk_packet_count_v1(kvn_output_media_stream_params* stream, size_t count)
{
    kvn_output_media_set_packets_per_chunk_v1(stream, count);
}

void kvn_output_media_set_stride_size_v1(kvn_output_media_stream_params* stream, size_t index,
                                         uint16_t stride_size)
{
    if (stream && index < KVX_MAX_SUB_BLOCKS)
        stream->stride_size[index] = stride_size;
}

void kvn_output_media_assign_mem_blocks_v1(kvn_output_media_stream_params* stream,
                                           const kvn_output_media_mem_block* blocks, size_t count)
{
    if (!stream || !blocks || count == 0)
        return;
    stream->mem.blocks = blocks;
    stream->block_count = count;
    stream->sub_block_count = blocks->sub_block_count;
}
