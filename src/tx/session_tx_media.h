// A transmit stream that an SDP media description defines: video, audio or ancillary data, sent from chunks
// of fixed packet slots, on one path or on two.
#pragma once

#include "tx/media_schedule.h"
#include "tx/session_tx.h"

#include <array>
#include <cstdint>
#include <optional>

namespace kestrova {

class MediaSetup;

class SessionTxMedia final : public SessionTX {
public:
    /// Sets the stream up; see init_status. A description or memory that is refused may also throw.
    SessionTxMedia(const kvx_out_stream_params& params, uint32_t id);
    ~SessionTxMedia() override;

    kvx_status_t getNextChunk(void** data, void** app_headers) override;
    kvx_status_t getNextChunk(void** data, void** app_headers, uint64_t chunk_size_in_strides,
                              uint16_t** data_sizes, uint16_t** app_header_sizes) override;

    /// Serves fixed and dynamic streams alike. It writes the handle only when there is a chunk.
    kvx_status_t get_next_chunk(kvn_output_media_chunk_handle& handle);

    kvx_status_t commit(uint64_t send_time, uint32_t flags) override;
    kvx_status_t cancel_unsent_chunks() override;
    kvx_status_t update_skip_chunks_state(uint64_t count) override;

    kvx_status_t get_source_address(uint32_t media_block, sockaddr_in& address) const override;
    kvx_status_t get_destination_address(uint32_t media_block, sockaddr_in& address) const override;

private:
    struct Stream {
        uint32_t media_block = 0;
        GapDummies gap;
    };

    kvx_status_t session_tx_initialization(const kvx_out_stream_params& params);
    /// Every check of every path comes before the stream is weighed, and the weighing before its memory.
    kvx_status_t add_streams(const MediaSetup& setup);
    void start_schedule(const MediaSetup& setup);

    StaticChunk* get_free_chunk();
    bool settle_skip();
    bool post(StaticChunk& chunk, uint64_t send_time, uint32_t flags);
    bool post_planned(StaticChunk& chunk, const PostPlan& plan);
    bool post_on_stream(StaticChunk& chunk, size_t stream, const PostPlan& plan);
    bool post_audio(StaticChunk& chunk, uint64_t send_time, uint32_t flags);
    void finish_commit(const Chunk& chunk);
    std::optional<uint32_t> stream_of(uint32_t media_block, const char* caller) const;

    std::array<Stream, max_streams> streams_;
    /// Ancillary data has neither: each of its chunks keeps its send time.
    std::optional<VideoSchedule> video_;
    std::optional<AudioSchedule> audio_;
    /// Ancillary data whose sizes come with each chunk.
    bool dynamic_ = false;
    /// The chunks to pass over at the next request for one.
    std::optional<uint64_t> pending_skip_;
};

} // namespace kestrova
