// Turns the versioned description of a media output stream into the legacy records, which are the one format
// that the transmit path reads.
#pragma once

#include <kestrova/output_media.h>

#include <vector>

namespace kestrova {

/// Fills `params` and what it points to: `buffer_attr`, `qos`, and the blocks that are returned. The SDP, the
/// ports and the size arrays stay where they are. `stream` has its blocks, with one or two sub-blocks.
[[nodiscard]] std::vector<kvx_mem_block>
convert_media_stream_descriptor(const kvn_output_media_stream_params& stream, kvx_out_stream_params& params,
                                kvx_buffer_attr& buffer_attr, kvx_qos_attr& qos);

} // namespace kestrova
