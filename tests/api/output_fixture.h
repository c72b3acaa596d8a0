// The smallest media output streams, as either family describes them, and a way to see what a call reports.
#pragma once

#include "rig/generic_stream.h"
#include "rig/media_stream.h"

#include <array>
#include <gmock/gmock.h>
#include <string>

namespace kestrova::test {

/// Three chunks of two packets in the library's memory, and a frame to a chunk. Ancillary data is the default
/// because each of its chunks keeps its send time.
struct MediaRecords {
    explicit MediaRecords(std::string text = make_sdp(ancillary())) : sdp{std::move(text)}
    {
        kvn_output_media_init_mem_blocks_v1(blocks.data(), blocks.size());
        for (kvn_output_media_mem_block& each : blocks) {
            kvn_output_media_set_chunk_count_v1(&each, 3);
            kvn_output_media_set_sub_block_count_v1(&each, 1);
            kvn_output_media_set_packet_layout_v1(&each, 0, sizes.data());
        }
        kvn_output_media_init_v1(&stream);
        kvn_output_media_set_sdp_v1(&stream, sdp.c_str());
        kvn_output_media_set_packets_per_frame_v1(&stream, 2);
        kvn_output_media_set_packets_per_chunk_v1(&stream, 2);
        kvn_output_media_set_stride_size_v1(&stream, 0, 64);
        kvn_output_media_assign_mem_blocks_v1(&stream, blocks.data(), 1);
    }
    MediaRecords(const MediaRecords&) = delete;
    MediaRecords& operator=(const MediaRecords&) = delete;

    /// From the legacy records. A refusal fails the test.
    kvx_stream_id create() const
    {
        kvx_stream_id id = -1;
        EXPECT_EQ(kvx_out_create_stream_ex(&params, &id), 0u);
        return id;
    }

    std::string sdp;
    std::array<uint16_t, 6> sizes{40, 40, 40, 40, 40, 40};

    kvx_mem_block block{.data_size_arr = sizes.data(), .chunks_num = 3};
    kvx_buffer_attr attr{.chunk_size_in_strides = 2,
                         .mem_block_array = &block,
                         .mem_block_array_len = 1,
                         .data_stride_size = 64};
    kvx_qos_attr qos{};
    kvx_out_stream_params params{
        .sdp_chr = sdp.c_str(), .buffer_attr = &attr, .qos = &qos, .packets_per_frame = 2};

    /// Only the first is assigned.
    std::array<kvn_output_media_mem_block, 2> blocks{};
    kvn_output_media_stream_params stream{};
};

inline RigOptions output_rig(bool verification = false)
{
    return {.env = {{"KESTROVA_OUT_STREAM_SIZE_IN_PKTS", "8"},
                    {"KESTROVA_ENABLE_API_VERIFICATION", verification ? "1" : "0"}}};
}

/// Whether `call` answers `status` and says `text`, in the log or on the standard error stream.
template <typename Call>
testing::AssertionResult answers(Rig& rig, kvx_status_t status, const std::string& text, Call call)
{
    rig.log.clear();
    testing::internal::CaptureStderr();
    const kvx_status_t answer = call();
    const std::string printed = testing::internal::GetCapturedStderr();
    if (answer != status)
        return testing::AssertionFailure() << "the status is " << answer << " and not " << status;
    if (printed.find(text) == std::string::npos && rig.log.count(text) == 0)
        return testing::AssertionFailure() << "nothing says \"" << text << "\"; printed: " << printed;
    return testing::AssertionSuccess();
}

} // namespace kestrova::test
