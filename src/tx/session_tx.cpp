#include "tx/session_tx.h"

#include "core/exceptions.h"
#include "core/log.h"
#include "core/options.h"
#include "tx/ring_tx_qlam.h"
#include "tx/session_tx_group.h"

#include <utility>

namespace kestrova {
namespace {

constexpr int polling_rounds = 4;
constexpr int fruitless_drain_cycles = 128;

} // namespace

SessionTX::SessionTX(uint32_t id)
    : statistics_{std::make_shared<session_stat>(static_cast<uint16_t>(id), Direction::transmit)},
      clock_{library_clock()},
      timers_{high_priority_manager()}
{
    kestrova_get_user_env(env::enable_mp_wqe, mp_wqe_requested_, false);
    KV_LOG(debug, "{}", mp_wqe_requested_ ? "MP_WQE enabled for session" : "MP_WQE disabled for session");
}

SessionTX::~SessionTX() = default;

void SessionTX::cancel_timers(const char* destructor_name)
{
    if (const int32_t pending = pending_timers(); pending != 0) {
        KV_LOG_AS(destructor_name, debug, "Waiting for {} timers to be removed", pending);
        timers_->cancel_timers(*this);
        KV_LOG_AS(destructor_name, debug, "Done");
    }
}

kvx_status_t SessionTX::prepare_ring(RingParams params, const RateCalculator& rate)
{
    params.stream_index = static_cast<uint32_t>(rings_.size());
    rings_.push_back(std::make_unique<RingTXQLAM>(std::move(params), rate));
    return rings_.back()->prepare();
}

kvx_status_t SessionTX::init_ring(size_t stream)
{
    ChannelRecord channel;
    if (stream != 0)
        channel = rings_.front()->completion_channel();
    return rings_[stream]->init(statistics_->streams.at(stream), std::move(channel));
}

void SessionTX::publish(DescriptionRecord description)
{
    statistics_->stream_count = description.stream_count = static_cast<uint16_t>(rings_.size());
    statistics_->summary.allocated_bytes += chunks_->allocated_bytes();
    for (size_t stream = 0; stream < rings_.size(); ++stream) {
        const RingTX& ring = *rings_[stream];
        description.source[stream] = RecordAddress::from(ring.get_local_sockaddr());
        description.destination[stream] = RecordAddress::from(ring.get_remote_sockaddr());
        statistics_->summary.allocated_bytes += ring.allocated_bytes();
    }
    statistics_->add_record(description);
}

kvx_status_t SessionTX::getNextChunk(void**, void**)
{
    return KVX_ERR_WRONG_STREAM_KIND;
}

kvx_status_t SessionTX::getNextChunk(void**, void**, uint64_t, uint16_t**, uint16_t**)
{
    return KVX_ERR_WRONG_STREAM_KIND;
}

kvx_status_t SessionTX::commit(uint64_t, uint32_t)
{
    return KVX_ERR_WRONG_STREAM_KIND;
}

kvx_status_t SessionTX::cancel_unsent_chunks()
{
    return KVX_ERR_WRONG_STREAM_KIND;
}

kvx_status_t SessionTX::update_skip_chunks_state(uint64_t)
{
    return KVX_ERR_WRONG_STREAM_KIND;
}

kvx_status_t SessionTX::commit_generic(uint64_t, const GenChunk&, const sockaddr*)
{
    return KVX_ERR_WRONG_STREAM_KIND;
}

kvx_status_t SessionTX::change_rate(const kvn_output_gen_rate&)
{
    return KVX_ERR_NOT_GENERIC_STREAM;
}

kvx_status_t SessionTX::get_source_address(uint32_t index, sockaddr_in& address) const
{
    if (index >= rings_.size())
        return KVX_ERR_PARAM_1;
    address = rings_[index]->get_local_sockaddr();
    return KVX_OK;
}

kvx_status_t SessionTX::get_destination_address(uint32_t index, sockaddr_in& address) const
{
    if (index >= rings_.size())
        return KVX_ERR_PARAM_1;
    address = rings_[index]->get_remote_sockaddr();
    return KVX_OK;
}

void SessionTX::update_dscp(uint8_t dscp)
{
    KV_LOG(debug, "Modify DSCP value to {}", dscp);
    dscp_ = dscp;
    start_dynamic_chunk_update();
}

void SessionTX::update_ecn(uint8_t ecn)
{
    KV_LOG(debug, "Modify ECN value to {}", ecn);
    ecn_ = ecn;
    start_dynamic_chunk_update();
}

void SessionTX::start_dynamic_chunk_update()
{
    ++tos_change_;
    chunks_to_rewrite_ = chunk_count();
}

void SessionTX::apply_dynamic_chunk_update(Chunk& chunk)
{
    // The adapter may be reading the headers of a chunk that is posted on one of two streams.
    if (chunks_to_rewrite_ && !chunk.in_flight() &&
        chunk.update_tos(type_of_service(dscp_, ecn_), tos_change_))
        --*chunks_to_rewrite_;
}

void SessionTX::finish_dynamic_chunk_update()
{
    if (chunks_to_rewrite_ == 0u) {
        KV_LOG(debug, "End of dynamic chunk update");
        chunks_to_rewrite_.reset();
    }
}

kvx_status_t SessionTX::request_notification(OVERLAPPED* overlapped)
{
    // The rings signal one channel, and one wait can be posted on it: on the ring that still owes the oldest
    // chunk its completion. Were it always the first, the application could sleep through the last
    // completion of the second.
    const size_t awaited = awaited_ring();
    for (size_t turn = 0; turn < rings_.size(); ++turn) {
        RingTX& ring = *rings_[(awaited + turn) % rings_.size()];
        if (const kvx_status_t status = ring.arm_cq(overlapped); status != KVX_ERR_BUSY)
            return status;
    }
    return KVX_ERR_BUSY;
}

size_t SessionTX::awaited_ring() const
{
    Chunk* const oldest = chunks_->poll_q().front();
    for (size_t stream = 0; oldest && stream < rings_.size(); ++stream) {
        if (oldest->post(stream).in_flight())
            return stream;
    }
    return 0;
}

kvx_status_t SessionTX::get_event_channel(HANDLE* channel) const
{
    return rings_.front()->get_comp_channel(channel);
}

kvx_status_t SessionTX::drain()
{
    try {
        for (int fruitless = 0; !chunks_->poll_q().empty() && fruitless < fruitless_drain_cycles;) {
            if (!cycle_poll_to_free_q())
                ++fruitless;
        }
    } catch (const HwException& failure) {
        KV_LOG_AS("remove_session", critical, "{}", failure.what());
        return failure.status();
    }
    return chunks_->poll_q().empty() && chunks_->user_q().empty() ? KVX_OK : KVX_ERR_BUSY;
}

bool SessionTX::cycle_poll_to_free_q()
{
    Chunk* const oldest = chunks_->poll_q().front();
    if (!oldest)
        return false;
    for (int round = 0; oldest->in_flight(); ++round) {
        if (round == polling_rounds)
            return false;
        for (size_t stream = 0; stream < rings_.size(); ++stream) {
            if (oldest->post(stream).in_flight())
                rings_[stream]->poll(*oldest);
        }
    }
    on_chunk_completed(*oldest);
    chunks_->cycle_poll_to_free_q();
    return true;
}

void SessionTX::schedule_doorbells(uint64_t send_time)
{
    if (send_time == 0)
        return;
    if (shares_timers_ && group_)
        group_->schedule(send_time);
    else
        timers_->register_timer_event(send_time, 0, this, false, send_time);
}

void SessionTX::on_timer(uint64_t send_time)
{
    for (const auto& ring : rings_)
        ring->sender().ring_deferred_doorbell(send_time);
}

void SessionTX::count_post(const Chunk& chunk)
{
    statistics_->chunks.posts += 1;
    statistics_->chunks.packets += chunk.capacity();
}

void SessionTX::record_queue_sizes()
{
    ChunkRecord& record = statistics_->chunks;
    record.user_chunks = static_cast<uint32_t>(chunks_->user_q().size());
    record.free_chunks = static_cast<uint32_t>(chunks_->free_q().size());
    record.poll_chunks = static_cast<uint32_t>(chunks_->poll_q().size());
}

} // namespace kestrova
