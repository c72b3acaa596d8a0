#include "sender.h"

#include "program.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace example {
namespace {

/// The sub-blocks of the stream's memory.
constexpr size_t headers = 0;
constexpr size_t payloads = 1;

/// Time to fill the stream before its first packet is due.
constexpr uint64_t lead_ns = 250'000'000;

/// "158.1 GB".
std::string size_text(double bytes)
{
    const char* const units[] = {"bytes", "kB", "MB", "GB", "TB"};
    size_t unit = 0;
    for (; bytes >= 1000 && unit + 1 < std::size(units); ++unit)
        bytes /= 1000;
    char text[32];
    std::snprintf(text, sizeof(text), unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

kvx_stream_id create_stream(const Format& format, uint8_t dscp, uint8_t ecn)
{
    // A block for each frame, which the library allocates because it is given no address. The blocks share
    // one frame's sizes, so that what the sender holds itself does not grow with the frame rate.
    const uint64_t frames = format.frames_in(Sender::buffered_seconds) + 1;
    const std::vector<uint16_t> header_sizes(format.packets_per_frame, format.header_size);
    const std::vector<uint16_t> payload_sizes(format.packets_per_frame, format.payload_size);
    std::vector<kvn_output_media_mem_block> blocks(frames);
    kvn_output_media_init_mem_blocks_v1(blocks.data(), blocks.size());
    for (kvn_output_media_mem_block& block : blocks) {
        kvn_output_media_set_chunk_count_v1(&block, format.chunks_per_frame());
        kvn_output_media_set_sub_block_count_v1(&block, 2);
        kvn_output_media_set_packet_layout_v1(&block, headers, header_sizes.data());
        kvn_output_media_set_packet_layout_v1(&block, payloads, payload_sizes.data());
    }

    kvn_output_media_stream_params stream;
    kvn_output_media_init_v1(&stream);
    kvn_output_media_set_sdp_v1(&stream, format.sdp.c_str());
    kvn_output_media_assign_mem_blocks_v1(&stream, blocks.data(), blocks.size());
    kvn_output_media_set_packets_per_frame_v1(&stream, format.packets_per_frame);
    kvn_output_media_set_packets_per_chunk_v1(&stream, format.packets_per_chunk);
    kvn_output_media_set_stride_size_v1(&stream, headers, format.header_size);
    kvn_output_media_set_stride_size_v1(&stream, payloads, format.payload_size);
    kvn_output_media_set_dscp_v1(&stream, dscp);
    kvn_output_media_set_ecn_v1(&stream, ecn);

    // A stream that the host cannot hold is refused, so the user learns how much it was.
    const double bytes =
        double(frames) * double(format.packets_per_frame) * double(format.header_size + format.payload_size);
    const std::string action = "create the output stream, which holds " + std::to_string(frames) +
                               " frames in " + size_text(bytes) + " of packets";
    kvx_stream_id id;
    check(kvn_output_media_create_stream_v1(&stream, &id), action.c_str());
    return id;
}

uint64_t tai_now_ns()
{
    uint64_t now = 0;
    check(kvn_get_time_v1(KVX_TIME_PTP, &now), "read the clock");
    return now;
}

} // namespace

Sender::Sender(const Format& format, Source source, uint64_t frames, uint8_t dscp, uint8_t ecn)
    : format_{format},
      source_{std::move(source)},
      id_{create_stream(format, dscp, ecn)},
      packetizer_{format, tai_now_ns() + lead_ns},
      chunk_count_{frames * format.chunks_per_frame()}
{
    kvn_output_media_init_chunk_handle_v1(&chunk_, id_);
}

Sender::~Sender()
{
    constexpr int most_naps = 10'000;
    kvn_output_media_cancel_unsent_chunks_v1(&chunk_);
    for (int naps = 0; kvn_output_media_destroy_stream_v1(id_) == KVX_ERR_BUSY && naps < most_naps; ++naps)
        nap();
}

bool Sender::send_chunk()
{
    // A chunk whose commit found no room is still ours, and is offered again.
    if (!holds_chunk_ && (is_done() || !take_and_fill()))
        return false;
    holds_chunk_ = !commit();
    if (holds_chunk_)
        return false;
    ++next_chunk_;
    return true;
}

bool Sender::take_and_fill()
{
    const kvx_status_t status = kvn_output_media_get_next_chunk_v1(&chunk_);
    if (status == KVX_ERR_NO_FREE_CHUNK)
        return false;
    check(status, "take a chunk");

    auto* header = static_cast<uint8_t*>(chunk_.addrs[headers]);
    for (uint32_t i = 0; i < format_.packets_per_chunk; ++i, header += format_.header_size)
        packetizer_.write_header(next_chunk_ * format_.packets_per_chunk + i, header);
    source_(next_chunk_, {static_cast<uint8_t*>(chunk_.addrs[payloads]), format_.chunk_size()});
    return true;
}

bool Sender::commit()
{
    // Only the first chunk of a frame has a time. On the system clock it is UTC, not TAI.
    uint64_t send_time = 0;
    if (next_chunk_ % format_.chunks_per_frame() == 0)
        send_time =
            packetizer_.due_tai_ns(next_chunk_ / format_.chunks_per_frame()) - KVX_SYSTEM_CLOCK_TAI_OFFSET_NS;

    // A time that has passed is refused. A live source would skip the frame; this one sends it late.
    kvx_status_t status = kvn_output_media_commit_chunk_v1(&chunk_, send_time);
    const bool is_late = status == KVX_ERR_PARAM_2;
    if (is_late)
        status = kvn_output_media_commit_chunk_v1(&chunk_, 0);
    if (status == KVX_ERR_SEND_QUEUE_FULL)
        return false;
    check(status, "commit a chunk");
    late_frames_ += is_late;
    return true;
}

} // namespace example
