// Sizing, creating and destroying input streams, in both families.
#include "api/export_frame.h"
#include "api/input_verifier.h"
#include "core/log.h"
#include "core/socket_address.h"
#include "device/device_collection.h"
#include "runtime/rx_registry.h"
#include "rx/stream_options.h"
#include "steering/device_config.h"

#include <kestrova/input.h>

using namespace kestrova;

namespace {

/// The application writes a sub-block's memory into its region; the stream reads it from the memblock.
void copy_regions_to_memblocks(kvn_input_stream_params& stream)
{
    // The whole array is copied, not just the first mem_block_count entries, so the loop doesn't
    // depend on a count that the callers check only later.
    for (kvn_input_sub_block& block : stream.mem_blocks) {
        block.memblock.ptr = block.buffer.addr;
        block.memblock.mkey = block.buffer.mkey;
    }
}

// Turns the keys the application gave into attribute flags. With two blocks, block 0 holds the
// headers and block 1 the payload; with one, block 0 is the payload. So a key in block 0 sets the
// data flag when the count is 1 and the header flag when it is 2. Flags are only added, so bits
// that were already set stay.
void flag_given_keys(kvn_input_stream_params& stream)
{
    uint64_t& flags = stream.buffer_attr.attr_flags;
    if (stream.mem_blocks[0].buffer.mkey != KVN_MKEY_INVALID)
        flags |= stream.mem_block_count >= 2 ? KVX_IN_BUFFER_ATTR_HDR_MKEY : KVX_IN_BUFFER_ATTR_DATA_MKEY;
    // Tested whatever the count, so an unused second block has to hold KVN_MKEY_INVALID to leave
    // the flags alone.
    if (stream.mem_blocks[1].buffer.mkey != KVN_MKEY_INVALID)
        flags |= KVX_IN_BUFFER_ATTR_DATA_MKEY;
}

/// A stream with dynamic header/data split needs a device that is configured for it.
kvx_status_t check_device_config(const in_addr& address, uint64_t attr_flags, const char* name)
{
    // Streams without the dynamic split leave before the lookup, so an address that matches no
    // device isn't reported here for them.
    if (!has_dynamic_hds(attr_flags))
        return KVX_OK;
    const auto device = find_device_by_ip(address);
    if (!device) {
        KV_LOG_AS(name, error, "Failed to find device with IP: {}", ip_to_string(address));
        return KVX_ERR_DEVICE_NOT_FOUND;
    }
    if (!is_configured_for_dynamic_hds(*device)) {
        KV_LOG_AS(name, error,
                  "The device with IP: {} is not configured for dynamic header data split using "
                  "KVX_DEV_CONFIG_RTP_<*>_DYNAMIC_HDS_CONFIG",
                  device->ip());
        return KVX_ERR_PARAM_3;
    }
    return KVX_OK;
}

} // namespace

kvx_status_t kvx_in_query_buffer_size(uint32_t rx_type, const sockaddr_in* local_nic_addr,
                                      kvx_in_buffer_attr* buffer_attr, size_t* payload_size,
                                      size_t* header_size)
{
    return run_export(Gates::signal_and_state, Ladder::minimal, [&](const char* name) {
        if (verification_enabled()) {
            if (const auto status =
                    kvx_in_query_buffer_size_verify(rx_type, local_nic_addr, buffer_attr, payload_size))
                return bad_argument(status, name);
        }
        // Runs with verification off too, and has to come before the call below, which
        // dereferences local_nic_addr and buffer_attr. The `if` takes a non-zero status as a
        // refusal, so KVX_OK has to be zero.
        if (const auto status = check_size_query(rx_type, local_nic_addr, buffer_attr, header_size))
            return status;
        return SessionRX::calc_buffer_size(rx_type, local_nic_addr->sin_addr, *buffer_attr, payload_size,
                                           header_size, has_placement_order(buffer_attr->attr_flags));
    });
}

kvx_status_t kvx_in_create_stream(uint32_t rx_type, const sockaddr_in* local_nic_addr,
                                  kvx_in_buffer_attr* buffer_attr, uint32_t timestamp_format, uint32_t flags,
                                  kvx_stream_id* stream_id)
{
    return run_export(Gates::signal_and_state, Ladder::full, [&](const char* name) {
        if (verification_enabled()) {
            if (const auto status = kvx_in_create_stream_verify(rx_type, local_nic_addr, buffer_attr,
                                                                timestamp_format, flags, stream_id))
                return bad_argument(status, name);
        }
        if (const auto status = check_stream_request(rx_type, local_nic_addr, buffer_attr))
            return status;
        // Comes after check_stream_request because it reads through both pointers, which that call
        // has found to be non-null.
        if (const auto status = check_device_config(local_nic_addr->sin_addr, buffer_attr->attr_flags, name))
            return status;
        // Verification may be off, and the pointer is dereferenced just below.
        if (!stream_id) {
            KV_LOG_AS(name, debug, "stream_id is null");
            return KVX_ERR_PARAM_6;
        }
        return rx_registry()->add_session(rx_type, *local_nic_addr, *buffer_attr, timestamp_format, flags,
                                          *stream_id);
    });
}

kvx_status_t kvx_in_destroy_stream(kvx_stream_id id)
{
    return run_export(Gates::state, Ladder::minimal, [&] { return rx_registry()->remove_session(id); });
}

kvx_status_t kvn_input_determine_mem_layout_v1(kvn_input_stream_params* stream)
{
    // Done ahead of run_export, so the memblocks are rewritten even when the call is then refused,
    // and null has to be tested here as well as inside.
    if (stream)
        copy_regions_to_memblocks(*stream);
    return run_export(Gates::state, Ladder::minimal, [&] {
        if (is_missing(stream, "(const void*)stream"))
            return KVX_ERR_INVALID_ARGUMENT;
        if (verification_enabled()) {
            if (const auto status = kvn_input_stream_params_verify(*stream))
                return status;
        }
        if (!has_valid_block_count(*stream) || !stream->buffer_attr.data)
            return KVX_ERR_PARAM_1;
        // The payload is in the last block: index 0 for a count of 1, index 1 for a count of 2.
        // The count has to be checked first, since 0 would index outside the array. The size goes
        // into the caller's own buffer.length.
        size_t* const payload_size = &stream->mem_blocks[stream->mem_block_count - 1].buffer.length;
        size_t* const header_size =
            stream->mem_block_count == 2 ? &stream->mem_blocks[0].buffer.length : nullptr;
        return SessionRX::calc_buffer_size(stream->rx_type, stream->nic_address.sin_addr, stream->buffer_attr,
                                           payload_size, header_size,
                                           has_placement_order(stream->buffer_attr.attr_flags));
    });
}

kvx_status_t kvn_input_create_stream_v1(kvn_input_stream_params* stream, kvx_stream_id* id)
{
    if (stream) {
        copy_regions_to_memblocks(*stream);
        flag_given_keys(*stream);
    }
    return run_export(Gates::state, Ladder::minimal, [&] {
        if (is_missing(stream, "(const void*)stream"))
            return KVX_ERR_PARAM_1;
        if (verification_enabled()) {
            if (const auto status = kvn_input_create_stream_verify(*stream, id))
                return status;
        }
        if (!has_valid_block_count(*stream))
            return KVX_ERR_PARAM_1;
        // Goes through the older export, with its own gates and checks, so a status can follow
        // that export's positions. A null `id` gives KVX_ERR_INVALID_ARGUMENT with verification
        // on, but KVX_ERR_PARAM_6 from there with it off. The fixed 0 for flags means packet info
        // can't be asked for here.
        return kvx_in_create_stream(stream->rx_type, &stream->nic_address, &stream->buffer_attr,
                                    stream->timestamp_format, 0, id);
    });
}

kvx_status_t kvn_input_destroy_stream_v1(kvx_stream_id id)
{
    return kvx_in_destroy_stream(id);
}
