/*
 * Drives a generic output stream through the legacy or the versioned calls, so that one test body
 * can serve both. A GenericStream registers one block of memory, creates its stream from the
 * options and then copies the bytes of each packet into that block before handing them over. The
 * legacy path builds nested arrays and commits them in one call, while the versioned path takes a
 * chunk on the handle, appends packet by packet and commits. Space in the block is never given
 * back, so a long test can use it up.
 */
#include "rig/generic_stream.h"

#include <algorithm>
#include <stdexcept>

namespace kestrova::test {

// An optional field counts only with its flag, so each branch sets both together. The record
// starts zeroed, which leaves a missing option with neither flag nor value.
kvx_out_gen_stream_params legacy_record(const GenericOptions& options)
{
    kvx_out_gen_stream_params record{};
    record.local_addr = &options.local;
    record.packets_per_chunk = options.packets_per_chunk;
    if (options.remote) {
        record.flags |= KVX_OUT_STREAM_REM_ADDR;
        record.remote_addr = &*options.remote;
    }
    if (options.rate) {
        record.flags |= KVX_OUT_STREAM_RATE;
        record.rate = *options.rate;
    }
    if (options.qos) {
        record.flags |= KVX_OUT_STREAM_QOS;
        record.qos = *options.qos;
    }
    if (options.ecn) {
        record.flags |= KVX_OUT_STREAM_ECN;
        record.ecn = *options.ecn;
    }
    return record;
}

kvn_output_gen_stream_params versioned_description(const GenericOptions& options)
{
    // An application's description starts as whatever its stack held.
    kvn_output_gen_stream_params stream;
    // With this filler, a field that the init call left alone would hold 0xEE bytes and not a
    // harmless zero.
    std::fill_n(reinterpret_cast<char*>(&stream), sizeof stream, '\xEE');
    kvn_output_gen_init_stream_v1(&stream);
    kvn_output_gen_set_local_addr_v1(&stream, &options.local);
    kvn_output_gen_set_packets_per_chunk_v1(&stream, options.packets_per_chunk);
    if (options.remote)
        kvn_output_gen_set_remote_addr_v1(&stream, &*options.remote);
    if (options.rate) {
        kvn_output_gen_rate rate;
        kvn_output_gen_init_rate_v1(&rate, options.rate->bits_per_second);
        kvn_output_gen_set_rate_max_burst_v1(&rate, options.rate->max_burst);
        kvn_output_gen_set_rate_typical_packet_size_v1(&rate, options.rate->typical_packet_size);
        kvn_output_gen_set_rate_v1(&stream, &rate);
    }
    if (options.qos) {
        kvn_output_gen_set_dscp_v1(&stream, options.qos->dscp);
        kvn_output_gen_set_pcp_v1(&stream, options.qos->pcp);
    }
    if (options.ecn)
        kvn_output_gen_set_ecn_v1(&stream, *options.ecn);
    return stream;
}

// The description is built on the stack for this one call. The legacy record also holds pointers
// into `options`, which therefore has to live until the create returns.
kvx_status_t create_generic_stream(const GenericOptions& options, kvx_stream_id& id)
{
    if (options.family == Family::legacy) {
        const kvx_out_gen_stream_params record = legacy_record(options);
        return kvx_out_create_gen_stream(&record, &id);
    }
    const kvn_output_gen_stream_params stream = versioned_description(options);
    return kvn_output_gen_create_stream_v1(&stream, &id);
}

// The block is registered first, because place() puts the key into each region. It is never
// resized, since that could move the bytes away from the registered address. The handle is set up
// for both families, though only the versioned path sends with it.
GenericStream::GenericStream(Rig& rig, const GenericOptions& options)
    : rig_{rig}, family_{options.family}, device_{options.local.sin_addr}, memory_(4 << 20)
{
    EXPECT_EQ(kvx_register_memory(memory_.data(), memory_.size(), device_, &key_), KVX_OK);
    EXPECT_EQ(create_generic_stream(options, id_), KVX_OK);
    kvn_output_gen_init_chunk_handle_v1(&handle_, id_);
}

GenericStream::~GenericStream()
{
    // The order matters: packets in flight may still read the block, so time passes first, then
    // the stream goes, and only then the registration. Both families end through the same destroy
    // call.
    rig_.run_for(1'000'000'000);
    EXPECT_EQ(kvn_output_gen_destroy_stream_v1(id_), KVX_OK);
    EXPECT_EQ(kvx_deregister_memory(key_, device_), KVX_OK);
}

kvn_mem_region GenericStream::place(std::string_view bytes)
{
    // Subtracting from the size cannot wrap, as used_ never exceeds it, whereas adding a huge
    // length to used_ could. With 4 bytes left, 4 still fit and 5 throw, leaving used_ as it was.
    if (bytes.size() > memory_.size() - used_)
        throw std::length_error{"the test stream's memory is used up"};
    char* const address = memory_.data() + used_;
    used_ += bytes.copy(address, bytes.size());
    return {address, bytes.size(), key_, KVN_MKEY_INVALID};
}

// The header comes first in the list and, as braces evaluate left to right, also in memory: a
// header of 12 bytes at offset 0 puts the payload at offset 12. An empty payload still makes a
// piece, of length 0.
std::vector<kvn_mem_region> GenericStream::place_pieces(const GenericPacket& packet)
{
    if (packet.header.empty())
        return {place(packet.payload)};
    return {place(packet.header), place(packet.payload)};
}

kvx_status_t GenericStream::send(const std::vector<GenericPacket>& packets, uint64_t time,
                                 std::optional<sockaddr_in> destination)
{
    const sockaddr_in* const to = destination ? &*destination : nullptr;
    return family_ == Family::legacy ? send_legacy(packets, time, to) : send_versioned(packets, time, to);
}

kvx_status_t GenericStream::append(const GenericPacket& packet)
{
    const std::vector<kvn_mem_region> pieces = place_pieces(packet);
    return kvn_output_gen_append_packet_to_chunk_v1(&handle_, pieces.data(), pieces.size());
}

kvx_status_t GenericStream::send_legacy(const std::vector<GenericPacket>& packets, uint64_t time,
                                        const sockaddr_in* to)
{
    // Sized before the loop, so the inner vectors stay where they are. Each one is filled before
    // its data() goes into `list`, as a later push_back could move its elements.
    std::vector<std::vector<GenIovec>> pieces(packets.size());
    std::vector<GenPacket> list;
    for (size_t i = 0; i < packets.size(); ++i) {
        for (const kvn_mem_region& region : place_pieces(packets[i]))
            pieces[i].push_back({reinterpret_cast<uintptr_t>(region.addr),
                                 static_cast<uint32_t>(region.length), region.mkey});
        list.push_back({pieces[i].data(), pieces[i].size()});
    }
    const GenChunk chunk{list.data(), list.size()};
    return to ? kvx_out_commit_chunk_to(id_, time, &chunk, 0, reinterpret_cast<const sockaddr*>(to))
              : kvx_out_commit_chunk(id_, time, &chunk, 0);
}

kvx_status_t GenericStream::send_versioned(const std::vector<GenericPacket>& packets, uint64_t time,
                                           const sockaddr_in* to)
{
    // Any status but zero ends the send. The chunk has to be taken before its address is set and
    // packets are appended; if an append fails, nothing is committed, yet the bytes placed so far
    // stay used.
    if (const kvx_status_t status = kvn_output_gen_get_next_chunk_v1(&handle_))
        return status;
    kvn_output_gen_set_chunk_remote_addr_v1(&handle_, to);
    for (const GenericPacket& packet : packets) {
        if (const kvx_status_t status = append(packet))
            return status;
    }
    return kvn_output_gen_commit_chunk_v1(&handle_, time);
}

} // namespace kestrova::test
