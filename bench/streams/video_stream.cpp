/*
 * Builds frames of video packets in memory, describes them to the library as a paced stream, and
 * commits them chunk by chunk. VideoMemory owns the bytes, VideoStream hands their addresses to
 * the library, and VideoSender numbers the headers and gives each frame its time. The memory must
 * outlive the stream. Call start() first, then top_up() repeatedly until it returns false.
 */
#include "bench/streams/video_stream.h"

#include "bench/harness/measure.h"
#include "bench/streams/library.h"
#include "core/format_text.h"

#include <algorithm>
#include <arpa/inet.h>

namespace kestrova::bench {
namespace {

std::string video_sdp(const char* source_ip, const sockaddr_in& group, uint32_t frame_rate)
{
    return format_text(
        "v=0\no=- 1 1 IN IP4 {0}\ns=Benchmark\nt=0 0\n"
        "m=video {2} RTP/AVP 96\nc=IN IP4 {1}/1\na=source-filter: incl IN IP4 {1} {0}\n"
        "a=rtpmap:96 raw/90000\n"
        "a=fmtp:96 sampling=YCbCr-4:2:2; width=1920; height=1080; exactframerate={3}; depth=10; "
        "colorimetry=BT709; PM=2110GPM; SSN=ST2110-20:2017; TP=2110TPN\n",
        source_ip, inet_ntoa(group.sin_addr), udp_port, frame_rate);
}

} // namespace

VideoMemory::VideoMemory(size_t frames, Headers headers) : packets_{frames * packets_per_frame}
{
    if (headers == Headers::apart) {
        add_area(header_size, header_size);
        add_area(payload_size, payload_size);
    } else {
        add_area(packet_size, packet_stride);
    }

    // The payloads are in the last area in both layouts, and the headers at the start of the
    // first, where header_of() looks for them. The reference is taken after the last add_area(),
    // which could have moved the areas.
    Area& last = areas_.back();
    const size_t payload_offset = headers == Headers::apart ? 0 : header_size;
    for (uint32_t packet = 0; packet < packets_; ++packet)
        std::ranges::copy(payload_of(packet), &last.bytes[size_t{packet} * last.stride + payload_offset]);
}

void VideoMemory::add_area(uint16_t size, uint16_t stride)
{
    areas_.push_back({stride, std::vector(packets_, size), std::vector<uint8_t>(packets_ * stride)});
}

VideoStream::VideoStream(VideoMemory& memory, const char* device_ip, uint32_t flow, uint32_t frame_rate)
{
    const std::string sdp = video_sdp(device_ip, group_of(flow), frame_rate);
    kvn_output_media_stream_params stream;
    kvn_output_media_init_v1(&stream);
    kvn_output_media_set_sdp_v1(&stream, sdp.c_str());
    kvn_output_media_set_packets_per_frame_v1(&stream, packets_per_frame);
    kvn_output_media_set_packets_per_chunk_v1(&stream, packets_per_chunk);

    kvn_output_media_mem_block block;
    kvn_output_media_init_mem_blocks_v1(&block, 1);
    kvn_output_media_set_chunk_count_v1(&block, memory.packets() / packets_per_chunk);
    kvn_output_media_set_sub_block_count_v1(&block, memory.areas_.size());
    kvn_output_media_assign_mem_blocks_v1(&stream, &block, 1);
    for (size_t i = 0; i < memory.areas_.size(); ++i) {
        VideoMemory::Area& area = memory.areas_[i];
        kvn_output_media_sub_block& sub_block = *kvn_output_media_get_sub_block_v1(&block, i);
        // The stream works on the memory's own bytes, so the area's vectors must not be resized
        // while it exists.
        sub_block.addr = area.bytes.data();
        sub_block.length = area.bytes.size();
        kvn_output_media_set_packet_layout_v1(&block, i, area.sizes.data());
        kvn_output_media_set_stride_size_v1(&stream, i, area.stride);
    }

    check(kvn_output_media_create_stream_v1(&stream, &id_), "create a video stream");
    kvn_output_media_init_chunk_handle_v1(&chunk_, id_);
}

VideoStream::~VideoStream()
{
    kvn_output_media_cancel_unsent_chunks_v1(&chunk_);
    destroy_output_stream(id_);
}

void VideoSender::start(uint64_t utc_ns, uint64_t frames)
{
    // next_chunk_ is not set back, so the frames count from the sender's first chunk.
    start_ns_ = utc_ns;
    chunk_count_ = frames * chunks_per_frame;
}

bool VideoSender::top_up()
{
    for (; next_chunk_ < chunk_count_; ++next_chunk_) {
        // A chunk whose commit found no room is still ours, and is offered again.
        if (!holds_chunk_ && !take_and_number())
            break;
        holds_chunk_ = !commit();
        if (holds_chunk_)
            break;
    }
    if (next_chunk_ == chunk_count_)
        return false;

    constexpr uint64_t stuck_after_ns = 60 * ns_per_second;
    // The limit runs from the due time of the frame that is waiting, not from the last commit, so
    // a start far in the future does not trip it.
    require(utc_now_ns() < due_ns(next_chunk_ / chunks_per_frame) + stuck_after_ns,
            "a video stream is stuck");
    return true;
}

bool VideoSender::take_and_number()
{
    const kvx_status_t status = stream_.get_next_chunk();
    if (status == KVX_ERR_NO_FREE_CHUNK)
        return false;
    check(status, "take a chunk");

    const uint64_t first = next_chunk_ * packets_per_chunk;
    // The place of a header follows from the packet's number, not from the chunk handle. This
    // holds as long as chunks come in ring order and each is committed before the next is taken.
    for (uint64_t packet = first; packet < first + packets_per_chunk; ++packet)
        write_header(static_cast<uint32_t>(packet), memory_.header_of(packet), frame_rate_);
    return true;
}

bool VideoSender::commit()
{
    // The first chunk of a frame carries its time and the rest pass 0. At 60 frames a second,
    // frame 3 is due 50,000,000 ns after the start.
    const bool starts_frame = next_chunk_ % chunks_per_frame == 0;
    kvx_status_t status = stream_.commit(starts_frame ? due_ns(next_chunk_ / chunks_per_frame) : 0);
    const bool is_late = status == KVX_ERR_PARAM_2;
    if (is_late)
        status = stream_.commit(0);
    if (status == KVX_ERR_SEND_QUEUE_FULL)
        return false;
    check(status, "commit a chunk");
    // Counted only once the commit succeeds: if the second try finds the queue full, the chunk is
    // offered again later with its due time, and the frame is not counted twice.
    late_frames_ += is_late;
    return true;
}

uint64_t start_soon_ns()
{
    // A quarter of a second is 15 frames at 60 a second, more than the 8 of buffered_frames.
    return utc_now_ns() + ns_per_second / 4;
}

void send_frames(VideoSender& sender, uint64_t frames)
{
    // The last frames may still be unsent on return. The stream's destructor cancels unsent
    // chunks, so the sender has to live on until they are out.
    sender.start(start_soon_ns(), frames);
    while (sender.top_up())
        nap();
}

} // namespace kestrova::bench
