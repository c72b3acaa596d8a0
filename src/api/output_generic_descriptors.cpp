// The calls that fill the description of a generic output stream and of its rate.
#include <kestrova/output_generic.h>

namespace {

/// A null address leaves one without a family, which no create accepts.
void copy_address(sockaddr_in& to, const sockaddr_in* from)
{
    if (from)
        to = *from;
    else
        to.sin_family = AF_UNSPEC;
}

} // namespace

kvx_status_t kvn_output_gen_init_rate_v1(kvn_output_gen_rate* rate, uint64_t bits_per_second)
{
    if (!rate)
        return KVX_ERR_PARAM_1;
    *rate = {};
    rate->bits_per_second = bits_per_second;
    return KVX_OK;
}

void kvn_output_gen_set_rate_max_burst_v1(kvn_output_gen_rate* rate, uint32_t packets)
{
    if (rate)
        rate->max_burst = packets;
}

void kvn_output_gen_set_rate_typical_packet_size_v1(kvn_output_gen_rate* rate, uint16_t size)
{
    if (rate)
        rate->typical_packet_size = size;
}

kvx_status_t kvn_output_gen_init_stream_v1(kvn_output_gen_stream_params* stream)
{
    if (!stream)
        return KVX_ERR_PARAM_1;
    // The remote address, the rate and the ECN are read only under their flags.
    stream->flags = 0;
    stream->network.local = {};
    stream->network.qos = {};
    stream->packets_per_chunk = 0;
    stream->max_sub_blocks = 0;
    return KVX_OK;
}

void kvn_output_gen_set_local_addr_v1(kvn_output_gen_stream_params* stream, const sockaddr_in* address)
{
    if (stream)
        copy_address(stream->network.local, address);
}

void kvn_output_gen_set_remote_addr_v1(kvn_output_gen_stream_params* stream, const sockaddr_in* address)
{
    if (!stream)
        return;
    stream->flags |= KVX_OUT_STREAM_REM_ADDR;
    copy_address(stream->network.remote, address);
}

void kvn_output_gen_set_rate_v1(kvn_output_gen_stream_params* stream, const kvn_output_gen_rate* rate)
{
    if (!stream)
        return;
    stream->flags |= KVX_OUT_STREAM_RATE;
    stream->network.rate = rate ? *rate : kvn_output_gen_rate{};
}

void kvn_output_gen_set_dscp_v1(kvn_output_gen_stream_params* stream, uint32_t dscp)
{
    if (!stream)
        return;
    stream->flags |= KVX_OUT_STREAM_QOS;
    stream->network.qos.dscp = static_cast<uint8_t>(dscp);
}

void kvn_output_gen_set_pcp_v1(kvn_output_gen_stream_params* stream, uint32_t pcp)
{
    if (!stream)
        return;
    stream->flags |= KVX_OUT_STREAM_QOS;
    stream->network.qos.pcp = static_cast<uint8_t>(pcp);
}

void kvn_output_gen_set_ecn_v1(kvn_output_gen_stream_params* stream, uint32_t ecn)
{
    if (!stream)
        return;
    stream->flags |= KVX_OUT_STREAM_ECN;
    stream->network.ecn = static_cast<uint8_t>(ecn);
}

void kvn_output_gen_set_packets_per_chunk_v1(kvn_output_gen_stream_params* stream, size_t count)
{
    if (stream)
        stream->packets_per_chunk = count;
}

void kvn_output_gen_set_max_sub_blocks_v1(kvn_output_gen_stream_params* stream, size_t count)
{
    if (!stream)
        return;
    stream->flags |= KVX_OUT_STREAM_MAX_IOVEC;
    stream->max_sub_blocks = count;
}
