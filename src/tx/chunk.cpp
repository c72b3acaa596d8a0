/*
 * Keeps a pair of scatter entries, header and payload, for every packet slot of each stream, and
 * fills in their sizes. The Chunk constructor fixes the header addresses. StaticChunk also fixes
 * the payload addresses and afterwards changes only sizes, while DynamicChunk takes a payload
 * address with each packet. Both go through Stream::set_sizes and then set the packet count,
 * beyond which the slots hold leftovers.
 */
#include "tx/chunk.h"

#include "core/log.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestrova {
namespace {

// The byte count stays 0 until set_sizes fills it in.
ScatterEntry scatter_entry(const uint8_t* address, uint32_t lkey)
{
    return {.byte_count = 0, .lkey = lkey, .address = reinterpret_cast<uintptr_t>(address)};
}

/// The headers of video are two overlapping moves. A call of memcpy would cost more than the rest of the
/// packet's commit.
void copy_header(uint8_t* to, const uint8_t* from, size_t size)
{
    // For 20 bytes the first move covers 0 to 15 and the second 4 to 19. Below 16 the second would
    // start before the buffer, and above 32 a gap would remain between them.
    constexpr size_t move_size = 16;
    if (size < move_size || size > 2 * move_size) {
        std::memcpy(to, from, size);
        return;
    }
    std::memcpy(to, from, move_size);
    std::memcpy(to + size - move_size, from + size - move_size, move_size);
}

} // namespace

Chunk::Chunk(uint32_t index, uint32_t capacity, std::span<const HeaderRun> headers)
    : stream_count_{static_cast<uint32_t>(headers.size())}, index_{index}, capacity_{capacity}
{
    for (size_t stream = 0; stream < headers.size(); ++stream) {
        const HeaderRun& run = headers[stream];
        auto pairs = std::make_unique<PacketScatterPair[]>(capacity);
        for (size_t packet = 0; packet < capacity; ++packet)
            pairs[packet].header = scatter_entry(run.address + packet * run.stride, run.lkey);
        streams_[stream] = {.pairs = std::move(pairs), .headers = run};
    }
}

// With 42 bytes of network headers, 20 of application header and 1200 of payload, the entries get
// 62 and 1200, the UDP payload is 1220, and bytes grows by 1262. Since bytes is added to, it must
// be zeroed before the slots are sized anew.
void Chunk::Stream::set_sizes(size_t packet, uint32_t app_header_size, uint32_t payload_size)
{
    const uint32_t header_size = headers.header_length + app_header_size;
    pairs[packet].header.byte_count = header_size;
    pairs[packet].payload.byte_count = payload_size;
    get_packet_header(packet).set_udp_payload_size(app_header_size + payload_size);
    bytes += header_size + payload_size;
}

bool Chunk::update_tos(uint8_t tos, uint64_t change)
{
    // The change number tells whether this chunk has already seen the update: the same number
    // again leaves the headers alone.
    if (std::exchange(tos_change_, change) == change)
        return false;
    for (const Stream& stream : streams()) {
        // Goes over the whole capacity, not just the current packets, so that a later commit with
        // more packets has the value too.
        for (size_t packet = 0; packet < capacity_; ++packet)
            stream.get_packet_header(packet).set_tos(tos);
    }
    return true;
}

StaticChunk::StaticChunk(uint32_t index, uint32_t capacity, const SlotRun& data, const SlotRun& app_headers,
                         std::span<const HeaderRun> headers, std::span<const uint32_t> data_keys)
    : Chunk{index, capacity, headers}, data_{data.address}, data_stride_{data.stride}
{
    // All streams send the same data, so their payload entries differ only in the key.
    for (size_t stream = 0; stream < data_keys.size(); ++stream) {
        for (size_t packet = 0; packet < capacity; ++packet)
            streams()[stream].pairs[packet].payload =
                scatter_entry(data_ + packet * data_stride_, data_keys[stream]);
    }

    // This has to precede update_chunk, which counts the application headers in. A stride of 0
    // means that there are none; a missing size list means that sizes come with each commit.
    if (app_headers.stride != 0) {
        user_headers_ = {app_headers.address, app_headers.stride, std::vector<uint16_t>(capacity),
                         app_headers.sizes == nullptr};
        if (app_headers.sizes)
            std::copy_n(app_headers.sizes, capacity, user_headers_->sizes.begin());
    }

    // Sizes that do not fit leave the chunk without packets, and its commit is refused.
    if (data.sizes)
        update_chunk({data.sizes, capacity});
    else
        data_sizes_.resize(capacity);
}

// Null unless the sizes are given per commit, so fixed ones cannot be overwritten through it.
uint16_t* StaticChunk::app_header_sizes()
{
    return user_headers_ && user_headers_->sizes_per_commit ? user_headers_->sizes.data() : nullptr;
}

bool StaticChunk::multi_packet_eligible(size_t stream, uint32_t packet_size) const
{
    const std::span<const PacketScatterPair> pairs = packets(stream).pairs;
    const auto has_the_size = [&](const PacketScatterPair& pair) {
        return pair.header.byte_count + pair.payload.byte_count == packet_size;
    };
    // The check for no packets is needed because all_of is true of an empty range. One shorter
    // packet, such as the last, is enough to make the chunk ineligible.
    return !user_headers_ && !pairs.empty() && std::all_of(pairs.begin(), pairs.end(), has_the_size);
}

void StaticChunk::update_chunk_size_in_strides(uint64_t packets)
{
    if (packets > capacity())
        KV_LOG(warning,
               "chunk_size_in_strides = {} is bigger than kvx_buffer_attr.chunk_size_in_strides = {}",
               packets, capacity());
    // The minimum is taken in 64 bits, before narrowing: 2^32 + 1 would otherwise turn into 1
    // packet.
    set_packet_count(static_cast<uint32_t>(std::min<uint64_t>(packets, capacity())));
}

// Needs the packet count to be set first, and a chunk built without fixed sizes, since only then
// has data_sizes_ room. A size of 0 lowers the count, so it must be set again for the next commit.
kvx_status_t StaticChunk::update_chunk_sizes()
{
    return update_chunk({data_sizes_.data(), packet_count()});
}

/// A size of 0 ends the chunk.
kvx_status_t StaticChunk::update_chunk(std::span<const uint16_t> sizes)
{
    uint32_t count = 0;
    uint16_t longest_header = 0;
    bool all_alike = true;
    // Sizes 1200, 1200, 0, 900 give two packets. Everything is checked before any stream is
    // written, so a size that does not fit leaves the entries as they were.
    for (; count < sizes.size() && sizes[count] != 0; ++count) {
        if (!sizes_fit(count, sizes[count]))
            return KVX_ERR_OUT_OF_MEMORY;
        longest_header = std::max(longest_header, app_header_size(count));
        all_alike &= sizes[count] == sizes[0] && app_header_size(count) == app_header_size(0);
    }
    if (user_headers_)
        user_headers_->longest = longest_header;

    for (Stream& stream : streams()) {
        // A stream still in flight keeps its entries, spacing and byte total, because its earlier
        // post may still be using them.
        if (stream.post.in_flight())
            continue;
        // Only when all packets are alike can a stream be described by two strides; otherwise the
        // spacing is empty.
        stream.spacing =
            all_alike ? std::optional{EvenSpacing{stream.headers.stride, data_stride_}} : std::nullopt;
        stream.bytes = 0;
        for (size_t packet = 0; packet < count; ++packet)
            stream.set_sizes(packet, app_header_size(packet), sizes[packet]);
    }
    set_packet_count(count);
    return KVX_OK;
}

bool StaticChunk::sizes_fit(size_t packet, uint16_t payload_size) const
{
    const uint32_t header_size = app_header_size(packet);
    // The minimum keeps the subtraction from wrapping: an application header longer than the limit
    // leaves no room instead of a huge one.
    const uint32_t udp_room = max_udp_payload - std::min(header_size, max_udp_payload);
    if (const uint32_t room = std::min<uint32_t>(data_stride_, udp_room); payload_size > room) {
        KV_LOG_AS("update_chunk", warning,
                  "user gave invalid size for stride {}, max allowed {}, user asked for {}", packet, room,
                  payload_size);
        return false;
    }
    if (user_headers_ && header_size > user_headers_->stride) {
        KV_LOG_AS("update_chunk", warning,
                  "user gave invalid header size for stride {}, max allowed {}, user asked for {}", packet,
                  user_headers_->stride, header_size);
        return false;
    }
    return true;
}

void StaticChunk::copy_app_headers()
{
    if (!user_headers_)
        return;
    const UserHdrChunk& from = *user_headers_;
    for (const Stream& stream : streams()) {
        if (stream.post.in_flight())
            continue;
        // In locals, because for all the compiler knows each copy could change a member.
        const size_t size = from.longest;
        const size_t from_stride = from.stride;
        const size_t to_stride = stream.headers.stride;
        const uint8_t* header = from.address;
        uint8_t* to = stream.get_packet_header(0).end();
        for (uint32_t left = packet_count(); left != 0; --left) {
            copy_header(to, header, size);
            header += from_stride;
            to += to_stride;
        }
    }
}

DynamicChunk::DynamicChunk(uint32_t capacity, const HeaderRun& headers) : Chunk{0, capacity, {&headers, 1}} {}

void DynamicChunk::clear()
{
    set_packet_count(0);
    streams().front().bytes = 0;
}

bool DynamicChunk::append_packet(const GenPacket& packet, const Endpoint& destination)
{
    const uint32_t slot = packet_count();
    if (slot == capacity() || !packet.iov || packet.iov_count == 0 || packet.iov_count > KVX_MAX_SUB_BLOCKS)
        return false;

    Stream& stream = streams().front();
    // With two blocks the first is the application header; the last one is always the payload.
    const GenIovec app_header = packet.iov_count == 2 ? packet.iov[0] : GenIovec{};
    const GenIovec& payload = packet.iov[packet.iov_count - 1];
    // The sums are made in 64 bits, where a length near 2^32 cannot wrap to a small one and pass.
    if (uint64_t{app_header.length} + stream.headers.header_length > stream.headers.stride ||
        uint64_t{app_header.length} + payload.length > max_udp_payload)
        return false;

    const PacketHeader header = stream.get_packet_header(slot);
    if (app_header.length != 0) {
        if (app_header.addr == 0)
            return false;
        std::memcpy(header.end(), reinterpret_cast<const void*>(app_header.addr), app_header.length);
    }
    // Always, because the slot's last packet may have gone elsewhere.
    header.set_destination(destination);
    // Must come before set_sizes, which replaces the 0 with the real size.
    stream.pairs[slot].payload = {.byte_count = 0, .lkey = payload.mkey, .address = payload.addr};
    stream.set_sizes(slot, app_header.length, payload.length);
    // Counted last, so a refused packet leaves the count and byte total unchanged and its slot
    // free.
    set_packet_count(slot + 1);
    return true;
}

bool DynamicChunk::update_chunk_sges(std::span<const GenPacket> packets, const Endpoint& destination)
{
    clear();
    // Stops at the first refused packet. Those before it stay in the chunk, so after false the
    // caller holds a partial chunk. No packets at all give true.
    return std::all_of(packets.begin(), packets.end(),
                       [&](const GenPacket& packet) { return append_packet(packet, destination); });
}

} // namespace kestrova
