// A transmit stream as the registry holds it and the exports drive it: its rings, its chunks, and what media
// and generic streams have in common. One thread drives it at a time; the timer thread only rings doorbells.
#pragma once

#include "core/clock.h"
#include "core/event_handler_manager.h"
#include "statistics/session_stat.h"
#include "tx/chunk_mgr.h"
#include "tx/ring_tx.h"

#include <kestrova/output_generic.h>
#include <kestrova/output_media.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrova {

class SessionTxGroup;

/// Whatever polls completions throws HwException when the adapter reports a failure. An operation that a kind
/// of stream does not have answers KVX_ERR_WRONG_STREAM_KIND.
class SessionTX : public TimerHandler {
public:
    ~SessionTX() override;

    /// The result of the set-up. Unless it is KVX_OK, the session can only be destroyed.
    kvx_status_t init_status() const { return init_status_; }

    /// Sessions with equal keys belong to one SessionTxGroup; 0 for a session that belongs to none.
    double group_key() const { return group_key_; }

    uint64_t chunk_count() const { return chunks_->chunk_count(); }

    /// False for a generic stream whose destinations come with its chunks.
    bool has_remote_address() const { return has_remote_address_; }

    const Clock& clock() const { return *clock_; }
    const std::shared_ptr<session_stat>& statistics() const { return statistics_; }

    // Media streams. Send times are absolute, and 0 means as soon as possible.

    /// `app_headers` may be null.
    virtual kvx_status_t getNextChunk(void** data, void** app_headers);

    /// For ancillary data whose sizes come with each chunk. `app_headers` and `app_header_sizes` may be null.
    virtual kvx_status_t getNextChunk(void** data, void** app_headers, uint64_t chunk_size_in_strides,
                                      uint16_t** data_sizes, uint16_t** app_header_sizes);

    /// Sends the oldest chunk that the application holds.
    virtual kvx_status_t commit(uint64_t send_time, uint32_t flags);
    virtual kvx_status_t cancel_unsent_chunks();
    virtual kvx_status_t update_skip_chunks_state(uint64_t count);

    // Generic streams.

    /// `destination` may be null when the stream has a remote address.
    virtual kvx_status_t commit_generic(uint64_t send_time, const GenChunk& packets,
                                        const sockaddr* destination);
    virtual kvx_status_t change_rate(const kvn_output_gen_rate& rate);

    // Both kinds.

    /// `index` is a media block of the SDP; a generic stream has only 0.
    virtual kvx_status_t get_source_address(uint32_t index, sockaddr_in& address) const;
    virtual kvx_status_t get_destination_address(uint32_t index, sockaddr_in& address) const;

    /// Each chunk takes the new value at its next commit.
    void update_dscp(uint8_t dscp);
    void update_ecn(uint8_t ecn);

    kvx_status_t request_notification(OVERLAPPED* overlapped);
    kvx_status_t get_event_channel(HANDLE* channel) const;

    /// Before removal: reaps what has completed. KVX_OK when no chunk is left in flight or with the
    /// application, else KVX_ERR_BUSY, or the status of a failed completion, which is logged.
    kvx_status_t drain();

    /// Rings the doorbells that were held back until `send_time`.
    void on_timer(uint64_t send_time) final;

protected:
    static constexpr int tries_for_a_free_chunk = 4;

    explicit SessionTX(uint32_t id);

    /// The first thing that the destructor of each kind does.
    void cancel_timers(const char* destructor_name);

    /// Adds the next stream's ring and makes the checks that need its device. Nothing is allocated for it
    /// until init_ring, which comes after every ring is prepared and the stream is weighed.
    kvx_status_t prepare_ring(RingParams params, const RateCalculator& rate);
    /// Makes the queues and the header strides of a prepared ring, the primary's first.
    kvx_status_t init_ring(size_t stream);

    /// Ends a successful set-up: adds the streams to the description, and tells the statistics.
    void publish(DescriptionRecord description);

    /// Frees the oldest chunk in flight if it has completed on every stream, and says whether it did.
    bool cycle_poll_to_free_q();
    virtual void on_chunk_completed(const Chunk&) {}

    /// The roll-out of a DSCP or ECN change: before a chunk is posted, and after its commit has succeeded.
    void apply_dynamic_chunk_update(Chunk& chunk);
    void finish_dynamic_chunk_update();

    /// Has the doorbells that a post has held back rung at their time.
    void schedule_doorbells(uint64_t send_time);

    void count_post(const Chunk& chunk);
    void record_queue_sizes();

    kvx_status_t init_status_ = KVX_OK;
    double group_key_ = 0;
    /// Whether the timers of the session's group ring its doorbells, in place of its own.
    bool shares_timers_ = false;
    bool has_remote_address_ = true;
    bool mp_wqe_requested_ = false;
    uint8_t dscp_ = 0;
    uint8_t ecn_ = 0;

    const std::shared_ptr<session_stat> statistics_;
    /// Before the rings, so that the chunks' memory outlives the queues and the keys that refer to it.
    std::optional<ChunkMgr> chunks_;
    std::vector<std::unique_ptr<RingTX>> rings_;

private:
    friend class SessionTxGroup;

    void start_dynamic_chunk_update();
    /// The first ring on which the oldest chunk in flight waits for its completion; the first ring when no
    /// chunk is in flight.
    size_t awaited_ring() const;

    const std::shared_ptr<Clock> clock_;
    const std::shared_ptr<EventHandlerManagerHigh> timers_;
    SessionTxGroup* group_ = nullptr;

    /// Numbers the DSCP and ECN changes, so that a chunk knows whether it has had the latest.
    uint64_t tos_change_ = 0;
    /// The chunks that are yet to get it; empty when no change is rolling out.
    std::optional<uint64_t> chunks_to_rewrite_;
};

} // namespace kestrova
