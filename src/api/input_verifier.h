// The argument checks of the input exports. Those named "verify" run only with verification on; those named
// "check" always do, and log under the name of their export.
#pragma once

#include <kestrova/input.h>
#include <kestrova/input_flow.h>

namespace kestrova {

/// The statuses are those of the parameters' positions in the legacy exports.
kvx_status_t kvx_in_create_stream_verify(uint32_t rx_type, const sockaddr_in* local_nic_addr,
                                         const kvx_in_buffer_attr* buffer_attr, uint32_t timestamp_format,
                                         uint32_t flags, const kvx_stream_id* stream_id);
kvx_status_t kvx_in_query_buffer_size_verify(uint32_t rx_type, const sockaddr_in* local_nic_addr,
                                             const kvx_in_buffer_attr* buffer_attr,
                                             const size_t* payload_size);

kvx_status_t check_stream_request(uint32_t rx_type, const sockaddr_in* local_nic_addr,
                                  const kvx_in_buffer_attr* buffer_attr);
kvx_status_t check_size_query(uint32_t rx_type, const sockaddr_in* local_nic_addr,
                              const kvx_in_buffer_attr* buffer_attr, const size_t* header_size);

/// KVX_OK or KVX_ERR_PARAM_1.
kvx_status_t kvn_input_stream_params_verify(const kvn_input_stream_params& stream);

/// The same, or KVX_ERR_INVALID_ARGUMENT for a null `id`.
kvx_status_t kvn_input_create_stream_verify(const kvn_input_stream_params& stream, const kvx_stream_id* id);

/// KVX_OK or KVX_ERR_PARAM_1.
kvx_status_t kvx_api_param_verifier(const kvx_in_flow_attr& flow_attr);

inline bool has_valid_block_count(const kvn_input_stream_params& stream)
{
    return stream.mem_block_count == 1 || stream.mem_block_count == 2;
}

} // namespace kestrova
