// A chunk is a run of packet slots that is filled, committed and completed as one. For each stream it keeps a
// ready pair of gather entries for each slot: the slot's header stride in the stream's ring, and its payload.
#pragma once

#include "tx/dp_logic.h"
#include "tx/kestrova_list.h"
#include "tx/net_header.h"
#include "tx/wqe.h"

#include <kestrova/output_generic.h>
#include <kestrova/output_media.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kestrova {

/// The primary stream, and its duplicate on a second path.
constexpr size_t max_streams = KVX_MAX_REDUNDANT_STREAMS;

/// Consecutive header strides of a ring, each beginning with the stream's network header.
struct HeaderRun {
    uint8_t* address = nullptr;
    uint32_t lkey = 0;
    uint16_t header_length = 0;
    uint16_t stride = 0;
};

class Chunk : public ListHook {
public:
    virtual ~Chunk() = default;

    /// The chunk's place in the stream's memory, from 0.
    uint32_t index() const { return index_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t packet_count() const { return packet_count_; }

    PacketRun packets(size_t stream) const
    {
        return {
            {streams_[stream].pairs.get(), packet_count_}, streams_[stream].bytes, streams_[stream].spacing};
    }

    SendPost& post(size_t stream) { return streams_[stream].post; }

    /// On at least one stream.
    bool in_flight() const { return streams_[0].post.in_flight() || streams_[1].post.in_flight(); }

    /// Gives every header the type of service of a change. False when the chunk has had that change before.
    bool update_tos(uint8_t tos, uint64_t change);

protected:
    struct Stream {
        std::unique_ptr<PacketScatterPair[]> pairs;
        HeaderRun headers;
        /// Of the packets of the current fill.
        uint32_t bytes = 0;
        std::optional<EvenSpacing> spacing;
        SendPost post;

        PacketHeader get_packet_header(size_t packet) const
        {
            return {headers.address + packet * headers.stride, headers.header_length};
        }

        void set_sizes(size_t packet, uint32_t app_header_size, uint32_t payload_size);
    };

    Chunk(uint32_t index, uint32_t capacity, std::span<const HeaderRun> headers);

    std::span<Stream> streams() { return {streams_.data(), stream_count_}; }
    void set_packet_count(uint32_t count) { packet_count_ = count; }

private:
    std::array<Stream, max_streams> streams_;
    uint64_t tos_change_ = 0;
    uint32_t stream_count_;
    uint32_t index_;
    uint32_t capacity_;
    uint32_t packet_count_ = 0;
};

/// Slots of one kind in the application's memory.
struct SlotRun {
    uint8_t* address = nullptr;
    uint16_t stride = 0;
    /// One for each slot; null where the application gives them with each commit.
    const uint16_t* sizes = nullptr;
};

/// The application's headers of a chunk. They are not sent from here, but copied behind the network headers.
struct UserHdrChunk {
    uint8_t* address = nullptr;
    uint16_t stride = 0;
    std::vector<uint16_t> sizes;
    bool sizes_per_commit = false;
    /// Of the current fill. That much of every slot is copied, which spares a commit the reading of `sizes`.
    uint16_t longest = 0;
};

/// A media stream's chunk, whose payload slots stay the same for life.
class StaticChunk final : public Chunk {
public:
    /// `app_headers` has a stride of 0 when there are none. There is one header run and one key a stream.
    StaticChunk(uint32_t index, uint32_t capacity, const SlotRun& data, const SlotRun& app_headers,
                std::span<const HeaderRun> headers, std::span<const uint32_t> data_keys);

    uint8_t* data() const { return data_; }
    uint8_t* app_headers() const { return user_headers_ ? user_headers_->address : nullptr; }

    /// The arrays that the application fills for each commit; null where the sizes are fixed.
    uint16_t* data_sizes() { return data_sizes_.empty() ? nullptr : data_sizes_.data(); }
    uint16_t* app_header_sizes();

    /// Whether every packet is that long, with its network header, and has no application header.
    bool multi_packet_eligible(size_t stream, uint32_t packet_size) const;

    void update_chunk_size_in_strides(uint64_t packets);

    // A commit that found room on only one stream is repeated. These two leave that stream's headers alone.

    /// Takes the lengths from the application's arrays. KVX_ERR_OUT_OF_MEMORY for one beyond its stride.
    kvx_status_t update_chunk_sizes();
    void copy_app_headers();

private:
    kvx_status_t update_chunk(std::span<const uint16_t> sizes);
    bool sizes_fit(size_t packet, uint16_t payload_size) const;
    uint16_t app_header_size(size_t packet) const { return user_headers_ ? user_headers_->sizes[packet] : 0; }

    uint8_t* data_;
    uint16_t data_stride_;
    std::vector<uint16_t> data_sizes_;
    std::optional<UserHdrChunk> user_headers_;
};

/// A generic stream's chunk, whose payloads are wherever the application says at each fill.
class DynamicChunk final : public Chunk {
public:
    DynamicChunk(uint32_t capacity, const HeaderRun& headers);

    void clear();

    /// False, with the chunk as it was, when it is full or the packet cannot be laid out.
    bool append_packet(const GenPacket& packet, const Endpoint& destination);

    /// Replaces the chunk's packets.
    bool update_chunk_sges(std::span<const GenPacket> packets, const Endpoint& destination);
};

} // namespace kestrova
