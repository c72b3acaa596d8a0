#include "tx/session_tx_media.h"

#include "core/log.h"
#include "core/options.h"
#include "device/queue_needs.h"
#include "tx/media_chunks.h"
#include "tx/media_setup.h"

#include <algorithm>

namespace kestrova {
namespace {

constexpr int commit_rounds = 3;

/// Room beyond a field's last chunk and its gap, for the dummies that fractions and the real-time clock add.
constexpr uint32_t end_of_field_margin = 5;

/// Room beyond an audio chunk, for the dummies that an anchor adds.
constexpr uint32_t audio_margin = 4;

} // namespace

SessionTxMedia::SessionTxMedia(const kvx_out_stream_params& params, uint32_t id) : SessionTX{id}
{
    init_status_ = session_tx_initialization(params);
}

SessionTxMedia::~SessionTxMedia()
{
    cancel_timers(__func__);
}

kvx_status_t SessionTxMedia::session_tx_initialization(const kvx_out_stream_params& params)
{
    if (!params.sdp_chr) {
        KV_LOG(critical, "sdp_chr is NULL");
        return KVX_ERR_PARAM_1;
    }
    MediaSetup setup{params};
    if (const kvx_status_t status = setup.check(); status != KVX_OK)
        return status;
    check_media_blocks(*params.buffer_attr, send_queue_entry_count());
    dscp_ = params.qos->dscp;
    ecn_ = params.ecn;
    dynamic_ = setup.dynamic();

    if (const kvx_status_t status = add_streams(setup); status != KVX_OK)
        return status;
    start_schedule(setup);

    chunks_.emplace(*params.buffer_attr, rings_);
    statistics_->summary.block_count = static_cast<uint32_t>(params.buffer_attr->mem_block_array_len);
    publish(setup.description());
    return KVX_OK;
}

kvx_status_t SessionTxMedia::add_streams(const MediaSetup& setup)
{
    const auto refused = [](size_t stream, kvx_status_t status) {
        KV_LOG_AS(setup_log_name, critical, "Ring {} wasn't initialized, err {}", stream, status);
        return status;
    };
    for (size_t stream = 0; stream < setup.stream_count(); ++stream) {
        StreamSetup planned;
        if (const kvx_status_t status = setup.plan_stream(stream, planned); status != KVX_OK)
            return status;
        planned.ring.multi_packet = mp_wqe_requested_ && setup.type() == SdpStreamType::ST2110_20;
        if (const kvx_status_t status = prepare_ring(planned.ring, RateCalculator{planned.timing});
            status != KVX_OK)
            return refused(stream, status);
        streams_[stream].media_block = planned.media_block;
        group_key_ = planned.group_key;
    }

    // The first ring takes the first of the stream's memory, so the whole of it is weighed before.
    if (const kvx_status_t status = check_room(setup.shape(), setup_log_name); status != KVX_OK)
        return status;
    for (size_t stream = 0; stream < rings_.size(); ++stream) {
        if (const kvx_status_t status = init_ring(stream); status != KVX_OK)
            return refused(stream, status);
        rings_[stream]->start_rtc_compensation();
    }
    return KVX_OK;
}

void SessionTxMedia::start_schedule(const MediaSetup& setup)
{
    audio_ = setup.audio_schedule();
    video_ = setup.video_schedule();
    if (!video_)
        return;

    shares_timers_ = !library_options().disable_video_grouping;
    for (size_t stream = 0; stream < rings_.size(); ++stream) {
        const GapDummies gap{setup.dummies_per_gap(rings_[stream]->rate())};
        KV_LOG_AS(setup_log_name, debug, "stream {} has {} dummies per gap and a fraction of {}", stream,
                  gap.whole(), gap.fraction());
        streams_[stream].gap = gap;
    }
}

kvx_status_t SessionTxMedia::getNextChunk(void** data, void** app_headers)
{
    if (dynamic_) {
        KV_LOG(error, "session is a dynamic session, call kvx_out_get_next_chunk_dynamic function ");
        return KVX_ERR_WRONG_STREAM_KIND;
    }
    const StaticChunk* const chunk = get_free_chunk();
    if (!chunk)
        return KVX_ERR_NO_FREE_CHUNK;
    *data = chunk->data();
    if (app_headers)
        *app_headers = chunk->app_headers();
    return KVX_OK;
}

kvx_status_t SessionTxMedia::getNextChunk(void** data, void** app_headers, uint64_t chunk_size_in_strides,
                                          uint16_t** data_sizes, uint16_t** app_header_sizes)
{
    if (!dynamic_) {
        KV_LOG(error, "session is not a dynamic session, call kvx_out_get_next_chunk function");
        return KVX_ERR_WRONG_STREAM_KIND;
    }
    StaticChunk* const chunk = get_free_chunk();
    if (!chunk)
        return KVX_ERR_NO_FREE_CHUNK;
    chunk->update_chunk_size_in_strides(chunk_size_in_strides);
    *data = chunk->data();
    *data_sizes = chunk->data_sizes();
    if (app_headers)
        *app_headers = chunk->app_headers();

    if (app_headers && app_header_sizes) {
        *app_header_sizes = chunk->app_header_sizes();
        if (!*app_header_sizes)
            KV_LOG(warning, "usr_hdr_sizes_ptr should be equal to NULL");
    } else if (chunk->app_header_sizes()) {
        KV_LOG(error, "usr_hdr_sizes_ptr cannot be NULL, since Kestrova allocate chunk header sizes array");
        return app_headers ? KVX_ERR_PARAM_3 : KVX_ERR_INVALID_ARGUMENT;
    }
    return KVX_OK;
}

kvx_status_t SessionTxMedia::get_next_chunk(kvn_output_media_chunk_handle& handle)
{
    StaticChunk* const chunk = get_free_chunk();
    if (!chunk)
        return KVX_ERR_NO_FREE_CHUNK;

    // The application's headers, where there are any, are the first sub-block.
    const size_t data = chunk->app_headers() ? 1 : 0;
    handle.addrs[data] = chunk->data();
    handle.addrs[1 - data] = chunk->app_headers();
    if (dynamic_) {
        chunk->update_chunk_size_in_strides(handle.chunk_size_in_strides);
        handle.packet_sizes[data] = chunk->data_sizes();
        handle.packet_sizes[1 - data] = chunk->app_header_sizes();
    }
    return KVX_OK;
}

StaticChunk* SessionTxMedia::get_free_chunk()
{
    if (pending_skip_) [[unlikely]]
        return settle_skip() ? static_cast<StaticChunk*>(chunks_->cycle_free_to_user_q()) : nullptr;

    for (int attempt = 0; attempt < tries_for_a_free_chunk; ++attempt) {
        cycle_poll_to_free_q();
        if (Chunk* const chunk = chunks_->cycle_free_to_user_q())
            return static_cast<StaticChunk*>(chunk);
    }
    return nullptr;
}

/// False while the chunks to be skipped, or the one behind them, are still in flight.
bool SessionTxMedia::settle_skip()
{
    while (chunks_->free_q().size() <= *pending_skip_) {
        if (!cycle_poll_to_free_q())
            return false;
    }
    chunks_->skip_chunks(*pending_skip_);
    pending_skip_.reset();

    if (video_)
        video_->restart();
    for (const auto& ring : rings_)
        ring->restart_pacing();
    return true;
}

kvx_status_t SessionTxMedia::commit(uint64_t send_time, uint32_t flags)
{
    cycle_poll_to_free_q();
    auto* const chunk = static_cast<StaticChunk*>(chunks_->user_q().front());
    if (!chunk) {
        KV_LOG_AS("front_chunk_to_send", debug, "no chunk to send");
        KV_LOG(debug, "no available chunk to send user must get_next_chunk");
        return KVX_ERR_NO_CHUNK_TAKEN;
    }
    if (dynamic_) {
        if (const kvx_status_t status = chunk->update_chunk_sizes(); status != KVX_OK) {
            KV_LOG(warning, "update_chunk_sizes failed! st={}", status);
            return status;
        }
    }
    chunk->copy_app_headers();
    apply_dynamic_chunk_update(*chunk);

    for (int round = 1; !post(*chunk, send_time, flags); ++round) {
        cycle_poll_to_free_q();
        if (round == commit_rounds)
            return KVX_ERR_SEND_QUEUE_FULL;
    }
    finish_commit(*chunk);
    cycle_poll_to_free_q();
    return KVX_OK;
}

/// True once the chunk is posted on every stream.
bool SessionTxMedia::post(StaticChunk& chunk, uint64_t send_time, uint32_t flags)
{
    if (audio_)
        return post_audio(chunk, send_time, flags);
    return post_planned(chunk, video_ ? video_->plan(chunk.packet_count(), send_time) : PostPlan{send_time});
}

bool SessionTxMedia::post_planned(StaticChunk& chunk, const PostPlan& plan)
{
    // The gap's dummies carry the chunk's completion, so they must not fail to fit behind it.
    for (size_t stream = 0; plan.gap_follows && stream < rings_.size(); ++stream) {
        const uint64_t turns =
            uint64_t{chunk.packet_count()} + end_of_field_margin + streams_[stream].gap.whole();
        if (!chunk.post(stream).in_flight() && !rings_[stream]->sender().has_room_for(turns))
            return false;
    }

    bool posted_any = false;
    bool posted_all = true;
    for (size_t stream = 0; stream < rings_.size(); ++stream) {
        if (chunk.post(stream).in_flight())
            continue;
        const bool posted = post_on_stream(chunk, stream, plan);
        posted_any |= posted;
        posted_all &= posted;
        count_post(chunk);
    }
    if (posted_any)
        schedule_doorbells(plan.send_time);
    return posted_all;
}

bool SessionTxMedia::post_on_stream(StaticChunk& chunk, size_t stream, const PostPlan& plan)
{
    RingTX& ring = *rings_[stream];
    GapDummies& gap = streams_[stream].gap;
    if (plan.anchors) {
        gap.restart();
        ring.sender().dummy_schedule().clear();
    }

    const uint32_t dummies = plan.gap_follows ? gap.next() : 0;
    if (!ring.post_chunk(chunk, {.send_time = plan.send_time, .request_completion = dummies == 0}))
        return false;
    if (dummies != 0)
        ring.post_gap(chunk, dummies);
    return true;
}

/// Audio is posted on all streams or on none.
bool SessionTxMedia::post_audio(StaticChunk& chunk, uint64_t send_time, uint32_t flags)
{
    const auto has_room = [&](const auto& ring) {
        return ring->sender().has_room_for(chunk.packet_count(), audio_margin);
    };
    if (!std::all_of(rings_.begin(), rings_.end(), has_room))
        return false;

    if (!audio_->running() && send_time == 0) {
        KV_LOG_AS("commit_audio_hybrid", critical,
                  "no time base given to audio session, data will be sent immediately");
        send_time = clock().now();
    }
    const PostPlan plan =
        audio_->take(chunk.packet_count(), send_time, (flags & KVX_COMMIT_PAUSE_AFTER) != 0);
    for (const auto& ring : rings_) {
        if (plan.anchors)
            ring->sender().dummy_schedule().rewind();
        ring->post_chunk(chunk,
                         {.send_time = plan.send_time, .skip_trailing_dummies = plan.skip_trailing_dummies});
    }
    schedule_doorbells(plan.send_time);
    count_post(chunk);
    return true;
}

void SessionTxMedia::finish_commit(const Chunk& chunk)
{
    if (video_)
        video_->advance(chunk.packet_count());
    chunks_->cycle_user_to_poll_q();
    finish_dynamic_chunk_update();
    record_queue_sizes();
}

kvx_status_t SessionTxMedia::cancel_unsent_chunks()
{
    // A chunk that found room on one of two streams is not unsent: it has to wait for its completion.
    if (const Chunk* const oldest = chunks_->user_q().front(); oldest && oldest->in_flight())
        finish_commit(*oldest);
    chunks_->cancel_unsent_chunks();
    return KVX_OK;
}

kvx_status_t SessionTxMedia::update_skip_chunks_state(uint64_t count)
{
    cancel_unsent_chunks();
    pending_skip_ = count % chunk_count();
    return KVX_OK;
}

std::optional<uint32_t> SessionTxMedia::stream_of(uint32_t media_block, const char* caller) const
{
    for (uint32_t stream = 0; stream < rings_.size(); ++stream) {
        if (streams_[stream].media_block == media_block)
            return stream;
    }
    KV_LOG_AS(caller, error, "No stream created for SDP media block index {}", media_block);
    return std::nullopt;
}

kvx_status_t SessionTxMedia::get_source_address(uint32_t media_block, sockaddr_in& address) const
{
    const std::optional<uint32_t> stream = stream_of(media_block, __func__);
    return stream ? SessionTX::get_source_address(*stream, address) : KVX_ERR_PARAM_1;
}

kvx_status_t SessionTxMedia::get_destination_address(uint32_t media_block, sockaddr_in& address) const
{
    const std::optional<uint32_t> stream = stream_of(media_block, __func__);
    return stream ? SessionTX::get_destination_address(*stream, address) : KVX_ERR_PARAM_1;
}

} // namespace kestrova
