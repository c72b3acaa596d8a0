// A stream of UDP packets that the application builds itself, at a rate of its choice, to one destination or
// to a multicast group for each chunk.
#pragma once

#include "tx/session_tx.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrova {

class SessionTxGeneric final : public SessionTX {
public:
    /// Each sets the stream up; see init_status. Chunks that are too large throw std::invalid_argument.
    SessionTxGeneric(const kvx_out_gen_stream_params& params, uint32_t id);
    SessionTxGeneric(const kvn_output_gen_stream_params& params, uint32_t id);
    ~SessionTxGeneric() override;

    kvx_status_t commit_generic(uint64_t send_time, const GenChunk& packets,
                                const sockaddr* destination) override;

    /// With chunks in flight the change waits for the last of them, and commits answer KVX_ERR_BUSY
    /// meanwhile.
    kvx_status_t change_rate(const kvn_output_gen_rate& rate) override;

    // A chunk that is filled packet by packet. These keep all members of a handle that is bound to this
    // stream.

    /// A chunk that the handle still holds becomes a free one first.
    kvx_status_t get_next_chunk(kvn_output_gen_chunk_handle& handle);

    /// KVX_ERR_PARAM_1 when the handle holds no chunk, KVX_ERR_PARAM_3 unless there are one or two
    /// sub-blocks.
    kvx_status_t append_packet(kvn_output_gen_chunk_handle& handle,
                               std::span<const kvn_mem_region> sub_blocks);

    /// The handle keeps its chunk exactly when that was not posted.
    kvx_status_t commit_chunk(kvn_output_gen_chunk_handle& handle, uint64_t send_time);

private:
    struct Options;

    struct RateChange {
        RateRecord rate;
        const Chunk* after = nullptr;
    };

    void init_opt_attrs(const kvx_out_gen_stream_params& params, Options& options);
    void set_local_address(const sockaddr_in* address, Options& options);
    void set_remote_address(const sockaddr_in& address, Options& options);
    std::optional<RateRecord> add_headers_to_rate(const kvn_output_gen_rate& rate) const;
    kvx_status_t session_tx_initialization(uint64_t packets_per_chunk, const Options& options);

    DynamicChunk* pop_free_chunk();
    bool rate_change_is_pending();
    bool has_room_for(uint64_t packets);
    kvx_status_t fill_and_post(uint64_t send_time, const GenChunk& packets, const sockaddr* destination);
    bool post(DynamicChunk& chunk, uint64_t send_time);
    void on_chunk_completed(const Chunk& chunk) override;

    RingTX& ring() { return *rings_.front(); }

    std::string local_ip_;
    std::optional<RateChange> rate_change_;
};

} // namespace kestrova
