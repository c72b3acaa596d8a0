/*
 * Builds session descriptions, sends numbered packets through a media output stream, and checks
 * the frames that reach the adapter's tap. The sender hands the tap no list: write_packet()
 * derives a packet's bytes from its number, and check_and_keep() reads that number back and
 * derives them again. The constructor lays out memory and records, create() opens the stream, and
 * take() and commit() then follow each other, as in send(). Waiting runs the rig's clock, so the
 * rig must outlive the stream and the tap.
 */
#include "rig/media_stream.h"

#include "core/format_text.h"
#include "util/byte_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <span>

namespace kestrova::test {
namespace {

constexpr uint16_t app_header_stride = 48;

/// No test waits longer than this many steps for room.
constexpr int most_waits = 2000;

/// A packet is its number, its size, and noise from a place that depends on its number.
constexpr size_t noise_offset = 6;

// The default seed gives the same bytes in each run. The 65536 bytes beyond the 4093 starting
// places let a packet of any 16-bit size be read from any place. Numbers 5 and 4098 share place 5,
// so only the number in front tells them apart.
const uint8_t* noise_of(uint32_t number)
{
    constexpr size_t places = 4093;
    static const std::vector<uint8_t> noise = [] {
        std::vector<uint8_t> bytes(places + 65536);
        std::generate(bytes.begin(), bytes.end(), std::mt19937{});
        return bytes;
    }();
    return &noise[number % places];
}

/// A header, if there is one, has room for the number and the size.
void write_packet(uint32_t number, std::span<uint8_t> header, std::span<uint8_t> payload)
{
    // The payload goes on in the noise where the header stops, so the tap need not know where the
    // two were split. Number and size come last, since they overwrite the first 6 bytes.
    std::copy_n(noise_of(number), header.size(), header.data());
    std::copy_n(noise_of(number) + header.size(), payload.size(), payload.data());
    uint8_t* const front = header.empty() ? payload.data() : header.data();
    store_big_endian<uint32_t>(front, number);
    store_big_endian<uint16_t>(front + 4, static_cast<uint16_t>(header.size() + payload.size()));
}

/// RFC 1071: the sum over data with a right checksum is all ones.
bool sums_up(std::span<const uint8_t> bytes, uint64_t sum = 0)
{
    for (size_t at = 0; at + 1 < bytes.size(); at += 2)
        sum += load_big_endian<uint16_t>(&bytes[at]);
    if (bytes.size() % 2 != 0)
        sum += uint64_t{bytes.back()} << 8;
    // Folding the carries keeps a sum's value modulo 0xFFFF, so it can be left out: 0x1FFFE folds
    // to 0xFFFF, and both leave 0.
    return sum % 0xFFFF == 0;
}

} // namespace

// The width is 16:9, so 720 gives 1280. The extra parameters follow the TP value directly and must
// bring their own separator in front.
SdpFormat raw_video(int height, const std::string& frame_rate, const std::string& more_parameters)
{
    return {"video",
            format_text("a=rtpmap:96 raw/90000\na=fmtp:96 sampling=YCbCr-4:2:2; width={}; height={}; "
                        "exactframerate={}; depth=10; colorimetry=BT709; PM=2110GPM; "
                        "SSN=ST2110-20:2017; TP=2110TPN{}\n",
                        height * 16 / 9, height, frame_rate, more_parameters)};
}

SdpFormat compressed_video(const std::string& frame_rate, const std::string& more_parameters)
{
    return {"video", format_text("a=rtpmap:96 jxsv/90000\na=fmtp:96 width=1920; height=1080; TP=2110TPN{}\n"
                                 "a=framerate:{}\n",
                                 more_parameters, frame_rate)};
}

SdpFormat sdi_video(const std::string& frame_rate, const std::string& sender_type)
{
    return {"video", "a=rtpmap:96 SMPTE2022-6/27000000\na=framerate:" + frame_rate + "\n" +
                         (sender_type.empty() ? "" : "a=fmtp:96 TP=" + sender_type + "\n")};
}

SdpFormat audio(const std::string& encoding, const std::string& ptime)
{
    return {"audio", "a=rtpmap:96 " + encoding + "\na=ptime:" + ptime + "\n"};
}

SdpFormat ancillary()
{
    return {"video", "a=rtpmap:96 smpte291/90000\na=fmtp:96 SSN=ST2110-40:2018; exactframerate=50\n"};
}

std::string make_sdp(const SdpFormat& format, const std::vector<SdpPath>& paths)
{
    std::string text = "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=Test\nt=0 0\n";
    if (paths.size() == 2)
        text += "a=group:DUP path0 path1\n";
    for (const SdpPath& path : paths) {
        const char* const ttl = path.destination.starts_with("239.") ? "/32" : "";
        text += format_text(
            "m={} {} RTP/AVP 96\nc=IN IP4 {}{}\na=source-filter: incl IN IP4 {} {}\n{}a=mid:path{}\n",
            format.media, path.port, path.destination, ttl, path.destination, path.source, format.attributes,
            &path - paths.data());
    }
    return text;
}

// The records point into this object's own vectors, so each vector gets its final size before an
// address in it is taken. The default config makes 8 * 10 = 80 slots and 80 * 1280 = 102400
// payload bytes.
MediaStream::MediaStream(Rig& rig, const MediaConfig& config) : rig_{rig}, config_{config}
{
    const bool has_headers = config.app_header_size != 0;
    const bool fixed = !config.sizes.empty();
    size_t slots = 0;
    for (const MediaBlock& block : config.blocks)
        slots += block.chunks * config.packets_per_chunk;
    payloads_.resize(slots * config.stride);
    headers_.resize(has_headers ? slots * app_header_stride : 0);
    header_sizes_.assign(slots, config.app_header_size);
    // Testing `fixed` first keeps an empty list from a modulo by zero. The pattern runs on across
    // chunks: of three sizes, the second chunk of 10 starts with the second.
    for (size_t slot = 0; fixed && slot < slots; ++slot)
        sizes_.push_back(config.sizes[slot % config.sizes.size()]);

    size_t slot = 0;
    for (const MediaBlock& block : config.blocks) {
        const bool own = block.memory == BlockMemory::application;
        blocks.push_back(
            {.data_ptr = own ? payloads_.data() + slot * config.stride : nullptr,
             .app_hdr_ptr = own && has_headers ? headers_.data() + slot * app_header_stride : nullptr,
             .data_size_arr = fixed ? sizes_.data() + slot : nullptr,
             .app_hdr_size_arr = fixed && has_headers ? header_sizes_.data() + slot : nullptr,
             .chunks_num = block.chunks});
        slot += block.chunks * config.packets_per_chunk;
    }
    buffer = {.chunk_size_in_strides = config.packets_per_chunk,
              .mem_block_array = blocks.data(),
              .mem_block_array_len = blocks.size(),
              .data_stride_size = config.stride,
              .app_hdr_stride_size = has_headers ? app_header_stride : uint16_t{0}};
    // This is the copy in config_, because the argument may be a temporary that is gone before
    // create().
    params = {.sdp_chr = config_.sdp.c_str(),
              .buffer_attr = &buffer,
              .qos = &qos,
              .packets_per_frame = config.packets_per_frame};
}

MediaStream::~MediaStream()
{
    if (id < 0)
        return;
    kvx_out_cancel_unsent_chunks(id);
    for (int wait = 0; wait < most_waits && destroy() != KVX_OK; ++wait)
        rig_.run_for(10 * patience);
}

kvx_status_t MediaStream::create()
{
    const kvx_status_t status = kvx_out_create_stream_ex(&params, &id);
    if (status == KVX_OK)
        kvn_output_media_init_chunk_handle_v1(&handle, id);
    return status;
}

kvx_status_t MediaStream::destroy()
{
    const kvx_status_t status = kvx_out_destroy_stream(id);
    // A refused call keeps the id for another try; -1 tells the destructor that nothing is left to
    // do.
    if (status == KVX_OK)
        id = -1;
    return status;
}

kvx_status_t MediaStream::get_next_chunk(size_t dynamic_packets, Taken& chunk)
{
    const bool has_headers = config_.app_header_size != 0;
    if (config_.family == Family::versioned) {
        handle.chunk_size_in_strides = dynamic_packets;
        const kvx_status_t status = kvn_output_media_get_next_chunk_v1(&handle);
        // With application headers, entry 0 is the header and entry 1 the payload; without them
        // the payload is entry 0.
        chunk = {handle.addrs[has_headers], handle.addrs[!has_headers], handle.packet_sizes[has_headers],
                 handle.packet_sizes[!has_headers]};
        return status;
    }
    if (!config_.sizes.empty())
        return kvx_out_get_next_chunk(id, &chunk.data, &chunk.headers);
    return kvx_out_get_next_chunk_dynamic(id, &chunk.data, &chunk.headers, dynamic_packets, &chunk.sizes,
                                          has_headers ? &chunk.header_sizes : nullptr);
}

kvx_status_t MediaStream::take(const std::vector<uint16_t>& dynamic_sizes)
{
    Taken chunk;
    // A failure returns before `packets` or last_data_ change, so send() can repeat the call
    // without a gap in the numbers.
    if (const kvx_status_t status = get_next_chunk(dynamic_sizes.size(), chunk); status != KVX_OK)
        return status;
    last_data_ = chunk.data;

    std::span<const uint16_t> sizes = dynamic_sizes;
    if (config_.sizes.empty()) {
        std::copy(sizes.begin(), sizes.end(), chunk.sizes);
        if (chunk.header_sizes)
            std::fill_n(chunk.header_sizes, sizes.size(), config_.app_header_size);
    } else {
        // Chunks show up for the first time in the order of their slots.
        const size_t first_slot =
            first_slots_.emplace(chunk.data, first_slots_.size() * config_.packets_per_chunk).first->second;
        // emplace() leaves a known address alone, so a chunk that comes round again finds its
        // first slot. With 10 packets per chunk, the third new address gets slot 20.
        sizes = std::span{sizes_}.subspan(first_slot, config_.packets_per_chunk);
    }

    auto* const headers = static_cast<uint8_t*>(chunk.headers);
    auto* const data = static_cast<uint8_t*>(chunk.data);
    // A size of 0 ends the chunk, and the slots from there on use up no numbers. Writing stops at
    // the stride, so a larger announced size does not spill into the next slot.
    for (size_t slot = 0; slot < sizes.size() && sizes[slot] != 0; ++slot)
        write_packet(packets++,
                     {headers ? headers + slot * app_header_stride : nullptr, config_.app_header_size},
                     {data + slot * config_.stride, std::min(sizes[slot], config_.stride)});
    return KVX_OK;
}

kvx_status_t MediaStream::commit(uint64_t send_time, uint32_t flags)
{
    if (config_.family == Family::legacy)
        return kvx_out_commit(id, send_time, flags);
    handle.commit_flags = flags;
    return kvn_output_media_commit_chunk_v1(&handle, send_time);
}

void MediaStream::send(uint64_t send_time, uint32_t flags)
{
    // Only the given status is waited out; any other goes straight to the assertion. Take and
    // commit wait separately, so a full send queue does not make send() take a second chunk.
    const auto patiently = [&](kvx_status_t no_room, auto operation) {
        kvx_status_t status = operation();
        for (int wait = 0; wait < most_waits && status == no_room; ++wait) {
            rig_.run_for(patience);
            status = operation();
        }
        return status;
    };
    ASSERT_EQ(patiently(KVX_ERR_NO_FREE_CHUNK, [&] { return take(); }), KVX_OK);
    ASSERT_EQ(patiently(KVX_ERR_SEND_QUEUE_FULL, [&] { return commit(send_time, flags); }), KVX_OK);
}

void MediaStream::send_fields(uint64_t start, double period, size_t fields, size_t packets_per_field)
{
    patience = static_cast<uint64_t>(period / 2);
    for (size_t field = 0; field < fields; ++field) {
        const uint32_t first = packets;
        // Multiplying anew for each field keeps rounding errors from adding up: with a period of
        // 16683333.33, field 3 is at 50050000, not 50049999.
        uint64_t time = start + static_cast<uint64_t>(std::llround(static_cast<double>(field) * period));
        // Only whole chunks are sent, so 45 packets in full chunks of 10 become 50. The stream
        // needs fixed sizes: send() passes none, and a dynamic chunk would then add no packets.
        while (packets - first < packets_per_field) {
            ASSERT_NO_FATAL_FAILURE(send(std::exchange(time, 0))) << "field " << field;
        }
    }
}

size_t MediaStream::last_chunk() const
{
    // Valid after a take() from application memory, since it measures from payloads_. With 10
    // packets of 1280 bytes per chunk, offset 25600 is chunk 2, counted from 0 across all blocks.
    return static_cast<size_t>(static_cast<const uint8_t*>(last_data_) - payloads_.data()) /
           (config_.packets_per_chunk * config_.stride);
}

MediaTap::MediaTap(Rig& rig) : rig_{rig}
{
    rig.adapter.cut_wires();
    // With Timing::threads, frames can arrive while the test reads the flows, hence the lock.
    // After the first fault the frames are still checked, but no more failures are added.
    rig.adapter.set_tap([this](const nibx::SentFrame& frame) {
        const std::lock_guard guard{mutex_};
        if (const char* const fault = check_and_keep(frame); fault && !std::exchange(failed_, true))
            ADD_FAILURE() << "a frame of " << frame.bytes.size() << " bytes has left with " << fault;
    });
}

MediaTap::~MediaTap()
{
    // The tap's function holds `this`, so it has to go before the members do.
    rig_.adapter.set_tap({});
}

const char* MediaTap::check_and_keep(const nibx::SentFrame& frame)
{
    const std::span<const uint8_t> bytes = frame.bytes;
    const size_t ip_at = load_big_endian<uint16_t>(&bytes[12]) == 0x8100 ? 18 : 14;
    if (bytes.size() < ip_at + 28 + noise_offset)
        return "no payload";
    const auto ip = bytes.subspan(ip_at);
    const auto udp = ip.subspan(20);
    const auto payload = udp.subspan(8);

    // `ip` reaches to the end of the frame, so trailing bytes count as a fault too. The UDP sum
    // starts with 17, the protocol number, plus the UDP length, which completes the pseudo-header.
    if (load_big_endian<uint16_t>(&ip[2]) != ip.size() || load_big_endian<uint16_t>(&udp[4]) != udp.size())
        return "a wrong length field";
    // The addresses of the pseudo-header lie just before the UDP header.
    if (!sums_up(ip.first(20)) || !sums_up(ip.subspan(12), 17 + udp.size()))
        return "a wrong checksum";
    const auto number = load_big_endian<uint32_t>(&payload[0]);
    if (load_big_endian<uint16_t>(&payload[4]) != payload.size() ||
        std::memcmp(&payload[noise_offset], noise_of(number) + noise_offset, payload.size() - noise_offset) !=
            0)
        return "a wrong payload";

    // A frame with a fault found above is not recorded, while one that merely has other headers
    // is.
    Flow& flow = flows_[load_big_endian<uint16_t>(&udp[2])];
    flow.packets.push_back({frame.departure_ns, number, static_cast<uint16_t>(payload.size()), ip[1]});
    if (flow.first_headers.empty())
        flow.first_headers.assign(bytes.begin(), payload.begin());
    const auto same = [&](size_t from, size_t to) {
        return std::equal(&bytes[from], &bytes[to], &flow.first_headers[from]);
    };
    // The gaps are the fields that may vary: the TOS byte and total length, then the IP checksum,
    // and at the end the UDP length and checksum. The IP identification lies inside the second
    // range and must stay the same.
    const bool constant = same(0, ip_at + 1) && same(ip_at + 4, ip_at + 10) && same(ip_at + 12, ip_at + 24);
    return constant ? nullptr : "other headers than the first";
}

std::vector<SeenPacket> MediaTap::packets(uint16_t port) const
{
    const std::lock_guard guard{mutex_};
    return flows_.contains(port) ? flows_.at(port).packets : std::vector<SeenPacket>{};
}

std::vector<uint8_t> MediaTap::first_headers(uint16_t port) const
{
    const std::lock_guard guard{mutex_};
    return flows_.at(port).first_headers;
}

testing::AssertionResult MediaTap::saw_all(uint32_t count, uint16_t port) const
{
    const std::vector<SeenPacket> seen = packets(port);
    // Order is checked before the count, so a loss is reported where it happened: 0, 1, 3 gives
    // packet 3 in place 2.
    for (size_t place = 0; place < seen.size(); ++place) {
        if (seen[place].number != place)
            return testing::AssertionFailure()
                   << "packet " << seen[place].number << " left in place " << place;
    }
    if (seen.size() != count)
        return testing::AssertionFailure() << seen.size() << " packets left, not " << count;
    return testing::AssertionSuccess();
}

} // namespace kestrova::test
