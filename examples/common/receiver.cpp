#include "receiver.h"

#include "binding.h"
#include "program.h"

#include <algorithm>
#include <stdexcept>

namespace example {
namespace {

constexpr size_t headers = 0;
constexpr size_t most_packets_per_chunk = 1024;

} // namespace

Receiver::Receiver(const ReceiverOptions& options) : payloads_{options.header_size != 0 ? 1u : 0u}
{
    kvn_input_stream_params stream;
    kvn_input_init_stream_v1(&stream, KVX_UDP_PAYLOAD);
    kvn_input_set_stream_nic_address_v1(&stream, &options.device);
    kvn_input_set_mem_capacity_in_packets_v1(&stream, options.capacity_in_packets);
    kvn_input_set_mem_sub_block_count_v1(&stream, payloads_ + 1);
    if (options.header_size != 0)
        kvn_input_set_entry_size_range_v1(&stream, headers, options.header_size, options.header_size);
    kvn_input_set_entry_size_range_v1(&stream, payloads_, options.payload_size, options.payload_size);
    kvn_input_set_timestamp_format_v1(&stream, KVX_TS_RAW_NANOSECONDS);
    kvn_input_enable_stream_option_v1(&stream, KVN_INPUT_PACKET_INFO);
    if (options.dynamic_split)
        kvn_input_enable_stream_option_v1(&stream, KVN_INPUT_RTP_SMPTE_2110_20_DYNAMIC_HDS);

    // The sub-blocks are given no address, so the library allocates them.
    check(kvn_input_determine_mem_layout_v1(&stream), "lay out the input stream");
    check(kvn_input_create_stream_v1(&stream, &id_), "create the input stream");
    header_stride_ = options.header_size != 0 ? kvn_input_get_stride_size_v1(&stream, headers) : 0;
    payload_stride_ = kvn_input_get_stride_size_v1(&stream, payloads_);

    kvn_input_init_chunk_handle_v1(&chunk_, id_);
    kvn_input_set_completion_moderation_v1(id_, 0, most_packets_per_chunk, 0);
    const kvx_status_t status = kvn_input_attach_flow_v1(id_, &options.flow);
    if (status == KVX_OK)
        return;
    kvn_input_destroy_stream_v1(id_);
    // The library answers so when it cannot bind the flow's port. With the dynamic split it binds none.
    const bool may_be_bound = status == KVX_ERR_PARAM_2 && !options.dynamic_split;
    const std::string cause = may_be_bound ? why_binding_fails(options.device) : "";
    if (!cause.empty())
        throw std::runtime_error{"could not attach the flow: " + describe(status) + ". " + cause};
    check(status, "attach the flow");
}

bool Receiver::receive_chunk(const std::function<void(const Packet&)>& on_packet)
{
    // A chunk that ends at a damaged packet is itself good, and the stream goes on.
    const kvx_status_t status = kvn_input_get_next_chunk_v1(&chunk_);
    if (status != KVX_ERR_COMPLETION_REJECTED)
        check(status, "receive a chunk");

    const kvn_input_completion& chunk = *kvn_input_get_chunk_completion_v1(&chunk_);
    const auto* header = static_cast<const uint8_t*>(chunk.addrs[headers]);
    const auto* payload = static_cast<const uint8_t*>(chunk.addrs[payloads_]);
    for (uint32_t i = 0; i < chunk.packet_count; ++i, header += header_stride_, payload += payload_stride_) {
        const kvx_in_packet_info& info = *kvn_input_get_packet_info_v1(&chunk_, i);
        on_packet({.header{header, std::min<size_t>(info.header_size, header_stride_)},
                   .payload{payload, std::min<size_t>(info.payload_size, payload_stride_)},
                   .is_cut = info.payload_size > payload_stride_,
                   .arrival_ns = info.timestamp});
    }
    return chunk.packet_count != 0;
}

} // namespace example
