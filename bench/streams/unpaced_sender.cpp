/*
 * Sends numbered packets as fast as the output queue takes them, with payloads from registered
 * memory and headers written for each packet. The constructor fills and registers the payloads
 * before it creates the stream. send_chunk() takes and fills a chunk, then commits it; if the
 * queue is full, it keeps the filled chunk for the next call.
 */
#include "bench/streams/unpaced_sender.h"

#include "bench/streams/library.h"

#include <array>

namespace kestrova::bench {

UnpacedSender::UnpacedSender(const char* device_ip, uint32_t flows)
    : device_{socket_address(device_ip).sin_addr}
{
    for (uint32_t flow = 0; flow < flows; ++flow)
        groups_.push_back(group_of(flow));
    payloads_.reserve(size_t{packets_in_memory} * payload_size);
    for (uint32_t packet = 0; packet < packets_in_memory; ++packet)
        payloads_.insert(payloads_.end(), payload_of(packet).begin(), payload_of(packet).end());
    // The key covers these addresses, so payloads_ must not grow or move from here on.
    check(kvx_register_memory(payloads_.data(), payloads_.size(), device_, &key_), "register memory");

    const sockaddr_in local = socket_address(device_ip, 0);
    kvn_output_gen_stream_params stream;
    kvn_output_gen_init_stream_v1(&stream);
    kvn_output_gen_set_local_addr_v1(&stream, &local);
    kvn_output_gen_set_packets_per_chunk_v1(&stream, packets_per_chunk);
    kvn_output_gen_set_max_sub_blocks_v1(&stream, 2);
    check(kvn_output_gen_create_stream_v1(&stream, &id_), "create a generic stream");
    kvn_output_gen_init_chunk_handle_v1(&chunk_, id_);
}

UnpacedSender::~UnpacedSender()
{
    // The stream goes first, because its chunks refer to the registered payloads.
    destroy_output_stream(id_);
    kvx_deregister_memory(key_, device_);
}

bool UnpacedSender::send_chunk()
{
    if (!holds_chunk_ && !take_and_fill())
        return false;
    const kvx_status_t status = kvn_output_gen_commit_chunk_v1(&chunk_, 0);
    holds_chunk_ = status == KVX_ERR_SEND_QUEUE_FULL;
    if (holds_chunk_)
        return false;
    check(status, "commit a chunk");
    // The count moves on only after a commit, so a chunk that is held back keeps its numbers and
    // none is skipped.
    packets_sent_ += packets_per_chunk;
    return true;
}

bool UnpacedSender::take_and_fill()
{
    const kvx_status_t status = kvn_output_gen_get_next_chunk_v1(&chunk_);
    if (status == KVX_ERR_NO_FREE_CHUNK)
        return false;
    check(status, "take a chunk");

    std::array<uint8_t, header_size> header;
    const auto first = static_cast<uint32_t>(packets_sent_);
    for (uint32_t number = first; number < first + packets_per_chunk; ++number) {
        write_header(number, header.data());
        uint8_t* const payload = &payloads_[size_t{number % packets_in_memory} * payload_size];
        // The header has no key and its array is overwritten for the next packet, so this relies
        // on the append having taken its bytes on return. The payload is named by its key and
        // stays in place.
        const kvn_mem_region pieces[] = {{header.data(), header_size, KVN_MKEY_INVALID},
                                         {payload, payload_size, key_}};
        kvn_output_gen_set_chunk_remote_addr_v1(&chunk_, &groups_[number % groups_.size()]);
        check(kvn_output_gen_append_packet_to_chunk_v1(&chunk_, pieces, 2), "append a packet");
    }
    return true;
}

} // namespace kestrova::bench
