/*
 * Takes numbered packets from an input stream in chunks and counts those that arrive in order and
 * intact. The constructor configures the device if asked, creates the stream and attaches a tagged
 * flow for each group; create() also records the strides by which check_chunk() walks headers and
 * payloads. Call check_chunk() once for each chunk taken, since a second call would hold the same
 * packets against numbers already passed. drain() repeats the pair until a chunk comes back empty.
 */
#include "bench/streams/receiver.h"

#include "bench/streams/library.h"

#include <algorithm>

namespace kestrova::bench {
namespace {

/// The sub-blocks.
constexpr size_t headers = 0;
constexpr size_t payloads = 1;

/// Dynamic split pads the headers to those of a packet with three rows.
constexpr uint16_t padded_header_size = 32;

// Tags start at 1, so a packet reported with tag 0 matches no flow. The tag follows the position
// within this receiver, not the group: with first_flow 8, the group of flow 8 gets tag 1.
uint32_t tag_of(uint32_t flow)
{
    return flow + 1;
}

} // namespace

Receiver::Receiver(const ReceiverOptions& options)
    : options_{options},
      dynamic_split_{KVX_DEV_CONFIG_RTP_SMPTE_2110_20_DYNAMIC_HDS_CONFIG,
                     socket_address(options.device_ip).sin_addr}
{
    // This comes before create(), whose stream enables the matching option. The destructor goes
    // the other way: stream first, then device.
    if (options.dynamic_split)
        check(kvx_set_device_config(&dynamic_split_), "configure the device");
    create();
    for (uint32_t flow = 0; flow < options.flows; ++flow) {
        const kvn_input_flow attributes{.local_addr = group_of(options.first_flow + flow),
                                        .remote_addr = {.sin_family = AF_INET},
                                        .flow_id = tag_of(flow)};
        check(kvn_input_attach_flow_v1(id_, &attributes), "attach a flow");
    }
}

Receiver::~Receiver()
{
    kvn_input_destroy_stream_v1(id_);
    if (options_.dynamic_split)
        kvx_unset_device_config(&dynamic_split_);
}

void Receiver::create()
{
    const sockaddr_in device = socket_address(options_.device_ip);
    const uint16_t header_bytes = options_.dynamic_split ? padded_header_size : header_size;
    kvn_input_stream_params stream;
    kvn_input_init_stream_v1(&stream, KVX_UDP_PAYLOAD);
    kvn_input_set_stream_nic_address_v1(&stream, &device);
    kvn_input_set_mem_capacity_in_packets_v1(&stream, options_.capacity);
    kvn_input_set_mem_sub_block_count_v1(&stream, 2);
    kvn_input_set_entry_size_range_v1(&stream, headers, header_bytes, header_bytes);
    kvn_input_set_entry_size_range_v1(&stream, payloads, payload_size, payload_size);
    kvn_input_set_timestamp_format_v1(&stream, KVX_TS_RAW_NANOSECONDS);
    kvn_input_enable_stream_option_v1(&stream, KVN_INPUT_PACKET_INFO);
    if (options_.dynamic_split)
        kvn_input_enable_stream_option_v1(&stream, KVN_INPUT_RTP_SMPTE_2110_20_DYNAMIC_HDS);

    check(kvn_input_determine_mem_layout_v1(&stream), "lay out an input stream");
    check(kvn_input_create_stream_v1(&stream, &id_), "create an input stream");
    header_stride_ = kvn_input_get_stride_size_v1(&stream, headers);
    payload_stride_ = kvn_input_get_stride_size_v1(&stream, payloads);
    kvn_input_init_chunk_handle_v1(&chunk_, id_);
    check(kvn_input_set_completion_moderation_v1(id_, 0, packets_per_chunk, 0), "set the chunk size");
}

uint32_t Receiver::check_chunk()
{
    const kvn_input_completion& chunk = *kvn_input_get_chunk_completion_v1(&chunk_);
    const auto* header = static_cast<const uint8_t*>(chunk.addrs[headers]);
    const auto* payload = static_cast<const uint8_t*>(chunk.addrs[payloads]);
    for (uint32_t i = 0; i < chunk.packet_count; ++i, header += header_stride_, payload += payload_stride_) {
        const kvx_in_packet_info& info = *kvn_input_get_packet_info_v1(&chunk_, i);
        const uint32_t number = number_of(header);
        const bool is_last = i + 1 == chunk.packet_count;
        // A gap costs just the missing packets, but a late or repeated one is not good: after 0,
        // 1, 3 the next number is 4, so a 2 that follows fails. Numbers go round the flows, so
        // with 4 flows packet 6 must carry tag 3. The costly comparison of a whole payload stands
        // last and runs for one packet of a chunk at most.
        good_packets_ +=
            number >= next_number_ && info.payload_size == payload_size &&
            info.flow_tag == tag_of(number % options_.flows) &&
            (!is_last || std::ranges::equal(payload_of(number), std::span{payload, payload_size}));
        next_number_ = std::max(next_number_, number + 1);
        last_arrival_ns_ = info.timestamp;
    }
    return chunk.packet_count;
}

bool Receiver::drain()
{
    for (bool any = false;; any = true) {
        check(get_next_chunk(), "receive a chunk");
        if (check_chunk() == 0)
            return any;
    }
}

} // namespace kestrova::bench
