#include "api/output_media_verifier.h"

#include "api/export_frame.h"
#include "api/param_verifier.h"
#include "core/log.h"

#include <span>

namespace kestrova {
namespace {

bool tx_buffer_attr_verify(const kvx_buffer_attr& attr)
{
    constexpr const char* name = "buffer_attr";

    if (is_missing(attr.mem_block_array, "(void *)buffer_attr->mem_block_array"))
        return false;
    if (attr.mem_block_array_len == 0 || attr.chunk_size_in_strides == 0 || attr.data_stride_size == 0) {
        KV_LOG(
            critical,
            "Param {} chunk_size_in_stride {} payload_stride_size {} and mem_block_array_len {} must be bigger than 0 ",
            name, attr.chunk_size_in_strides, attr.data_stride_size, attr.mem_block_array_len);
        return false;
    }
    for (size_t i = 0; i < attr.mem_block_array_len; ++i) {
        if (attr.mem_block_array[i].chunks_num == 0) {
            KV_LOG(critical, "Param {} mem_block_array[{}].chunks_num=0 is invalid", name, i);
            return false;
        }
    }
    if (attr.app_hdr_stride_size == 0 && attr.mem_block_array->app_hdr_size_arr) {
        KV_LOG(
            critical,
            "Param {} app_hdr_stride_size is zero and buffer_attr->mem_block_array->app_hdr_ptr isn't NULL",
            name);
        return false;
    }
    return true;
}

bool media_mem_block_verify(const kvn_output_media_mem_block& block)
{
    if (block.chunk_count == 0) {
        KV_LOG(error, "A memory block ({}) of a media output-stream has to contain at least one chunk.",
               "&stream->mem.blocks[i]");
        return false;
    }
    if (block.sub_block_count == 0 || block.sub_block_count > KVX_MAX_SUB_BLOCKS) {
        KV_LOG(error, "Invalid number of sub-blocks. Expected: {{0, {}}}, received: {}.", KVX_MAX_SUB_BLOCKS,
               block.sub_block_count);
        return false;
    }
    for (const kvn_output_media_sub_block& area : std::span{block.sub_blocks, block.sub_block_count}) {
        if (area.mkey != KVN_MKEY_INVALID && (!area.addr || area.length == 0)) {
            KV_LOG(
                error,
                "When a valid MKey (={:#08x}) is provided, the buffer address(={:#016x}) can't be null and it's size can't be zero (={}).",
                area.mkey, reinterpret_cast<uintptr_t>(area.addr), area.length);
            return false;
        }
    }
    return true;
}

} // namespace

kvx_status_t kvx_out_create_stream_verify(const char* sdp_chr, const kvx_buffer_attr* buffer_attr,
                                          const kvx_qos_attr* qos, const kvx_stream_id* stream_id)
{
    if (is_missing(sdp_chr, "(void *)sdp_chr"))
        return KVX_ERR_PARAM_1;
    if (is_missing(buffer_attr, "(void *)buffer_attr") || !tx_buffer_attr_verify(*buffer_attr))
        return KVX_ERR_PARAM_2;
    if (is_missing(qos, "(void *)qos") || qos_verify(*qos, Qos::optional, "qos") != KVX_OK)
        return KVX_ERR_PARAM_3;
    if (is_missing(stream_id, "(void *)stream_id"))
        return KVX_ERR_PARAM_6;
    return KVX_OK;
}

kvx_status_t kvn_output_media_create_stream_verify(const kvn_output_media_stream_params& stream)
{
    if (stream.source_port_count > KVX_MAX_REDUNDANT_STREAMS) {
        KV_LOG(
            critical,
            "Invalid amount of ports for media output-stream. Expected (port-count < {}), received port-count = {}.",
            KVX_MAX_REDUNDANT_STREAMS + 1, stream.source_port_count);
        return KVX_ERR_PARAM_1;
    }
    if (stream.dscp != default_dscp && stream.dscp != media_dscp) {
        KV_LOG(critical, "DSCP value is invalid (={:#X}); allowed values are {{0x0,{:#X}}}.", stream.dscp,
               media_dscp);
        return KVX_ERR_PARAM_1;
    }
    if (stream.packets_per_chunk == 0 || stream.stride_size[0] == 0) {
        KV_LOG(critical, "Neither 'packets-per-chunk' nor payload 'stride-size' can be zero values.");
        return KVX_ERR_PARAM_1;
    }
    if (stream.block_count == 0) {
        KV_LOG(critical, "At least one memory-block is required for media output-stream.");
        return KVX_ERR_PARAM_1;
    }
    for (const kvn_output_media_mem_block& block : std::span{stream.mem.blocks, stream.block_count}) {
        if (block.sub_block_count != stream.sub_block_count) {
            KV_LOG(critical, "Memory sub-block count is not consistent across memory-blocks.");
            return KVX_ERR_PARAM_1;
        }
        if (!media_mem_block_verify(block))
            return KVX_ERR_PARAM_1;
    }
    return KVX_OK;
}

} // namespace kestrova
