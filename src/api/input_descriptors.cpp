// The calls that fill and read the descriptions of an input stream and of a flow.
#include <kestrova/input.h>
#include <kestrova/input_flow.h>

#include <iterator>

namespace {

/// Null when the stream does not use that sub-block.
template <typename Stream>
auto* used_sub_block(Stream* stream, size_t index)
{
    const bool used = stream && index < stream->mem_block_count && index < std::size(stream->mem_blocks);
    return used ? &stream->mem_blocks[index] : nullptr;
}

} // namespace

kvx_status_t kvn_input_init_stream_v1(kvn_input_stream_params* stream, uint32_t rx_type)
{
    if (stream) {
        *stream = {.rx_type = rx_type};
        for (kvn_input_sub_block& block : stream->mem_blocks)
            block.buffer.mkey = KVN_MKEY_INVALID;
    }
    return KVX_OK;
}

void kvn_input_set_stream_nic_address_v1(kvn_input_stream_params* stream, const sockaddr_in* address)
{
    if (stream && address)
        stream->nic_address = *address;
}

void kvn_input_set_mem_capacity_in_packets_v1(kvn_input_stream_params* stream, uint32_t count)
{
    if (stream)
        stream->buffer_attr.num_of_elems = count;
}

void kvn_input_set_mem_sub_block_count_v1(kvn_input_stream_params* stream, size_t count)
{
    if (!stream || count > std::size(stream->mem_blocks))
        return;
    const bool split = count == 2;
    stream->mem_block_count = count;
    stream->buffer_attr.hdr = split ? &stream->mem_blocks[0].memblock : nullptr;
    stream->buffer_attr.data = &stream->mem_blocks[split ? 1 : 0].memblock;
}

void kvn_input_set_entry_size_range_v1(kvn_input_stream_params* stream, size_t index, uint16_t min_size,
                                       uint16_t max_size)
{
    if (!stream || index >= std::size(stream->mem_blocks))
        return;
    kvx_in_memblock& block = stream->mem_blocks[index].memblock;
    block.min_size = min_size;
    block.max_size = max_size;
    block.stride_size = 0;
}

void kvn_input_enable_stream_option_v1(kvn_input_stream_params* stream, uint32_t option)
{
    if (stream)
        stream->buffer_attr.attr_flags |= uint64_t{1} << option % 64;
}

void kvn_input_set_timestamp_format_v1(kvn_input_stream_params* stream, uint32_t format)
{
    if (stream)
        stream->timestamp_format = format;
}

uint32_t kvn_input_get_mem_capacity_in_packets_v1(const kvn_input_stream_params* stream)
{
    return stream ? stream->buffer_attr.num_of_elems : 0;
}

kvn_mem_region* kvn_input_get_mem_block_buffer_v1(kvn_input_stream_params* stream, size_t index)
{
    kvn_input_sub_block* const block = used_sub_block(stream, index);
    return block ? &block->buffer : nullptr;
}

uint16_t kvn_input_get_stride_size_v1(const kvn_input_stream_params* stream, size_t index)
{
    const kvn_input_sub_block* const block = used_sub_block(stream, index);
    return block ? block->memblock.stride_size : 0;
}

void kvn_input_init_flow_v1(kvn_input_flow* flow)
{
    if (flow)
        *flow = {};
}

void kvn_input_set_flow_local_addr_v1(kvn_input_flow* flow, const sockaddr_in* address)
{
    if (flow && address)
        flow->local_addr = *address;
}

void kvn_input_set_flow_remote_addr_v1(kvn_input_flow* flow, const sockaddr_in* address)
{
    if (flow && address)
        flow->remote_addr = *address;
}

void kvn_input_set_flow_tag_v1(kvn_input_flow* flow, uint32_t tag)
{
    if (flow)
        flow->flow_id = tag;
}
