// What verification checks before a media output stream is created. The session makes the checks that safety
// needs; these find mistakes earlier, and name them in the caller's terms.
#pragma once

#include <kestrova/output_media.h>

namespace kestrova {

/// The statuses are those of the parameters' positions in kvx_out_create_stream.
kvx_status_t kvx_out_create_stream_verify(const char* sdp_chr, const kvx_buffer_attr* buffer_attr,
                                          const kvx_qos_attr* qos, const kvx_stream_id* stream_id);

/// KVX_OK or KVX_ERR_PARAM_1. The description has its blocks.
kvx_status_t kvn_output_media_create_stream_verify(const kvn_output_media_stream_params& stream);

} // namespace kestrova
