#include "tx/session_tx_generic.h"

#include "core/log.h"
#include "core/options.h"
#include "core/socket_address.h"
#include "device/device_collection.h"
#include "device/flow_socket.h"
#include "device/platform_services.h"
#include "device/queue_needs.h"
#include "tx/ring_tx_qlam.h"
#include "tx/stream_footprint.h"
#include "util/saturate.h"

#include <array>
#include <cstring>

namespace kestrova {
namespace {

constexpr uint8_t generic_ttl = 64;

/// The packets beyond a chunk's own that the send queue has to have room for.
constexpr uint64_t room_margin = 5;

/// Stands in the header template of a stream whose destinations come with its chunks.
sockaddr_in placeholder_destination()
{
    constexpr uint16_t port = 20007;
    return make_socket_address(*parse_ipv4("224.1.1.1"), port);
}

struct AddressText {
    std::string ip;
    /// Host byte order.
    uint16_t port;
};

/// Empty, with log lines, for anything but IPv4.
std::optional<AddressText> read_address(const sockaddr_in* address)
{
    std::array<char, ip_text_size> ip{};
    uint16_t port = 0;
    const bool has_ip = sockaddr_to_ip_str(reinterpret_cast<const sockaddr*>(address), ip.data());
    const bool has_port = sockaddr_to_port(reinterpret_cast<const sockaddr*>(address), &port);
    if (!has_ip || !has_port)
        return std::nullopt;
    return AddressText{ip.data(), ntohs(port)};
}

/// No neighbour is resolved on the packet path, so only a group will do.
std::optional<Endpoint> chunk_destination(const sockaddr_in& address, const char* log_name)
{
    if (is_multicast(address.sin_addr))
        return Endpoint{multicast_mac(address.sin_addr), address};
    KV_LOG_AS(log_name, error, "Currently unicast remote address is not supported on a Chunk-level.");
    return std::nullopt;
}

bool update_chunk_sges_helper(DynamicChunk& chunk, std::span<const GenPacket> packets,
                              const sockaddr* destination)
{
    sockaddr_in address;
    std::memcpy(&address, destination, sizeof address);
    const std::optional<Endpoint> group = chunk_destination(address, __func__);
    return group && chunk.update_chunk_sges(packets, *group);
}

bool fill_chunk(DynamicChunk& chunk, const GenChunk& packets, const sockaddr* destination,
                const Endpoint& stream_destination)
{
    if (!packets.packets || packets.packet_count == 0 || packets.packet_count > chunk.capacity())
        return false;
    const std::span<const GenPacket> list{packets.packets, packets.packet_count};
    return destination ? update_chunk_sges_helper(chunk, list, destination)
                       : chunk.update_chunk_sges(list, stream_destination);
}

/// A chunk that is in a queue has been given back, perhaps through a copy of this handle.
DynamicChunk* held_chunk(const kvn_output_gen_chunk_handle& handle)
{
    auto* const chunk = static_cast<DynamicChunk*>(handle.chunk);
    return chunk && !chunk->is_linked() ? chunk : nullptr;
}

void empty_handle(kvn_output_gen_chunk_handle& handle)
{
    handle.chunk = nullptr;
    handle.gather_index = 0;
}

/// The header strides follow the VLAN of the device that the ring was prepared on.
StreamShape shape_of(const RingParams& ring, uint64_t chunk_count)
{
    const auto device = find_device_by_ip(ring.source_ip);
    const uint16_t header_size = network_header_size(device ? device->vlan_id() : 0);
    return {.packet_slots = ring.header_stride_count,
            .chunks = chunk_count,
            .header_bytes_per_slot = header_stride_size(header_size, ring.max_app_header_size),
            .chunk_record = sizeof(DynamicChunk) + sizeof(std::unique_ptr<Chunk>),
            .path_queues = RingTXQLAM::queue_need(),
            .running = stream_running_need()};
}

} // namespace

struct SessionTxGeneric::Options {
    /// Host byte order.
    uint16_t local_port = 0;
    sockaddr_in remote = placeholder_destination();
    std::optional<kvn_output_gen_rate> rate;
    kvx_qos_attr qos{};
    uint8_t ecn = 0;
    std::optional<uint64_t> chunk_count;
};

SessionTxGeneric::SessionTxGeneric(const kvx_out_gen_stream_params& params, uint32_t id) : SessionTX{id}
{
    has_remote_address_ = false;
    Options options;
    init_opt_attrs(params, options);
    if (init_status_ == KVX_OK)
        init_status_ = session_tx_initialization(params.packets_per_chunk, options);
}

SessionTxGeneric::SessionTxGeneric(const kvn_output_gen_stream_params& params, uint32_t id) : SessionTX{id}
{
    has_remote_address_ = false;
    Options options;
    set_local_address(&params.network.local, options);
    if (params.flags & KVX_OUT_STREAM_REM_ADDR)
        set_remote_address(params.network.remote, options);
    if (params.flags & KVX_OUT_STREAM_QOS)
        options.qos = params.network.qos;
    if (params.flags & KVX_OUT_STREAM_ECN)
        options.ecn = params.network.ecn;
    if (params.flags & KVX_OUT_STREAM_RATE)
        options.rate = params.network.rate;
    if (init_status_ == KVX_OK)
        init_status_ = session_tx_initialization(params.packets_per_chunk, options);
}

SessionTxGeneric::~SessionTxGeneric()
{
    cancel_timers(__func__);
}

/// Every check is made, and the last that fails decides the status.
void SessionTxGeneric::init_opt_attrs(const kvx_out_gen_stream_params& params, Options& options)
{
    set_local_address(params.local_addr, options);
    if (params.flags & KVX_OUT_STREAM_RATE)
        options.rate = params.rate;
    if (params.flags & KVX_OUT_STREAM_QOS)
        options.qos = params.qos;
    if (params.flags & KVX_OUT_STREAM_ECN)
        options.ecn = params.ecn;
    if (params.flags & KVX_OUT_STREAM_CHUNK_COUNT)
        options.chunk_count = params.chunk_count;

    if (options.qos.dscp > KVX_MAX_DSCP) {
        KV_LOG(error, "DSCP is out of range");
        init_status_ = KVX_ERR_PARAM_1;
    }
    if (options.qos.pcp > KVX_MAX_PCP) {
        KV_LOG(error, "PCP is out of range");
        init_status_ = KVX_ERR_PARAM_1;
    }
    if (options.ecn > KVX_MAX_ECN) {
        KV_LOG(error, "ECN is out of range");
        init_status_ = KVX_ERR_PARAM_1;
    }
    if ((params.flags & KVX_OUT_STREAM_MAX_IOVEC) && params.max_iovec_num > KVX_MAX_SUB_BLOCKS) {
        KV_LOG(error, "Create session failed, max_iovec_num is {} which is bigger than max supported > {}",
               params.max_iovec_num, KVX_MAX_SUB_BLOCKS);
        init_status_ = KVX_ERR_NO_RESOURCE;
    }
    if (!(params.flags & KVX_OUT_STREAM_REM_ADDR))
        return;
    if (params.remote_addr) {
        set_remote_address(*params.remote_addr, options);
    } else {
        KV_LOG(error, "KVX_OUT_STREAM_REM_ADDR flag is enabled but remote_addr == NULL");
        init_status_ = KVX_ERR_PARAM_1;
    }
}

void SessionTxGeneric::set_local_address(const sockaddr_in* address, Options& options)
{
    if (const std::optional<AddressText> local = read_address(address)) {
        local_ip_ = local->ip;
        options.local_port = local->port;
    }
}

void SessionTxGeneric::set_remote_address(const sockaddr_in& address, Options& options)
{
    has_remote_address_ = true;
    if (const std::optional<AddressText> remote = read_address(&address))
        options.remote = make_socket_address(address.sin_addr, remote->port);
    else // Or the application's packets would go to the placeholder.
        init_status_ = KVX_ERR_PARAM_1;
}

/// The application counts UDP payload, and the adapter whole frames. Empty for a rate that cannot be scaled.
std::optional<RateRecord> SessionTxGeneric::add_headers_to_rate(const kvn_output_gen_rate& rate) const
{
    const uint32_t payload_size = rate.typical_packet_size;
    const uint32_t packet_size = payload_size + network_header_size(get_vlan_by_ip(local_ip_));
    RateRecord scaled{.max_burst = rate.max_burst, .packet_size = saturate<uint16_t>(uint128{packet_size})};
    if (rate.bits_per_second == 0)
        return scaled;
    if (payload_size == 0) {
        KV_LOG(error, "a rate of {} needs a typical packet size", rate.bits_per_second);
        return std::nullopt;
    }
    scaled.bits_per_second =
        saturate<uint64_t>(uint128{rate.bits_per_second} * scaled.packet_size / payload_size);
    return scaled;
}

kvx_status_t SessionTxGeneric::session_tx_initialization(uint64_t packets_per_chunk, const Options& options)
{
    if (packets_per_chunk == 0) {
        KV_LOG(error, "packets per chunk can't be zero");
        return KVX_ERR_PARAM_1;
    }
    const uint64_t chunk_count =
        options.chunk_count.value_or(library_options().out_stream_size_in_pkts / packets_per_chunk);
    if (chunk_count == 0) {
        KV_LOG(error, "a stream with {} packets per chunk would have no chunk", packets_per_chunk);
        return KVX_ERR_PARAM_1;
    }

    RateCalculator calculator;
    if (options.rate) {
        const std::optional<RateRecord> rate = add_headers_to_rate(*options.rate);
        if (!rate)
            return KVX_ERR_PARAM_1;
        calculator.set_params(*rate);
    }

    dscp_ = options.qos.dscp;
    ecn_ = options.ecn;
    const RingParams params{.source_ip = local_ip_,
                            .source_port = options.local_port,
                            .destination = options.remote,
                            .qos = options.qos,
                            .ecn = options.ecn,
                            .ttl = generic_ttl,
                            .header_stride_count =
                                saturate<uint64_t>(uint128{packets_per_chunk} * chunk_count),
                            .max_app_header_size = library_options().header_stride_size};
    // Whatever may refuse the stream comes before it is weighed, and the weighing before its memory.
    ChunkMgr::check_packets_per_chunk(packets_per_chunk, send_queue_entry_count());
    if (const kvx_status_t status = prepare_ring(params, calculator); status != KVX_OK) {
        KV_LOG(critical, "Ring wasn't initialized!");
        return status;
    }
    if (const kvx_status_t status = check_room(shape_of(params, chunk_count), __func__); status != KVX_OK)
        return status;
    if (const kvx_status_t status = init_ring(0); status != KVX_OK) {
        KV_LOG(critical, "Ring wasn't initialized!");
        return status;
    }
    chunks_.emplace(packets_per_chunk, chunk_count, ring());
    publish({});
    return KVX_OK;
}

kvx_status_t SessionTxGeneric::commit_generic(uint64_t send_time, const GenChunk& packets,
                                              const sockaddr* destination)
{
    if (rate_change_is_pending())
        return KVX_ERR_BUSY;
    const kvx_status_t status = fill_and_post(send_time, packets, destination);
    cycle_poll_to_free_q();
    return status;
}

kvx_status_t SessionTxGeneric::fill_and_post(uint64_t send_time, const GenChunk& packets,
                                             const sockaddr* destination)
{
    DynamicChunk* const chunk = has_room_for(packets.packet_count) ? pop_free_chunk() : nullptr;
    if (!chunk)
        return KVX_ERR_SEND_QUEUE_FULL;

    kvx_status_t status = KVX_OK;
    if (!fill_chunk(*chunk, packets, destination, ring().destination()))
        status = KVX_ERR_INVALID_ARGUMENT;
    else if (!post(*chunk, send_time))
        status = KVX_ERR_INTERNAL;
    if (status != KVX_OK)
        chunks_->return_to_free_q(*chunk);
    return status;
}

kvx_status_t SessionTxGeneric::get_next_chunk(kvn_output_gen_chunk_handle& handle)
{
    if (DynamicChunk* const unused = held_chunk(handle))
        chunks_->return_to_free_q(*unused);
    empty_handle(handle);
    handle.reserved = 0;
    handle.remote_addr.sin_family = 0;

    DynamicChunk* const chunk = pop_free_chunk();
    if (!chunk)
        return KVX_ERR_NO_FREE_CHUNK;
    chunk->clear();
    handle.chunk = chunk;
    return KVX_OK;
}

kvx_status_t SessionTxGeneric::append_packet(kvn_output_gen_chunk_handle& handle,
                                             std::span<const kvn_mem_region> sub_blocks)
{
    constexpr const char* log_name = "kvn_output_gen_append_packet_to_chunk_v1";
    DynamicChunk* const chunk = held_chunk(handle);
    if (!chunk)
        return KVX_ERR_PARAM_1;
    if (sub_blocks.empty() || sub_blocks.size() > KVX_MAX_SUB_BLOCKS)
        return KVX_ERR_PARAM_3;

    const bool chunk_has_address = handle.remote_addr.sin_family != 0;
    if (has_remote_address_ && chunk_has_address) {
        KV_LOG_AS(log_name, warning,
                  "The stream is comprehensively connected to a specific remote-address! Therefore, a "
                  "remote-address shall not be set additionally on a chunk-level! The remote address of the "
                  "chunk will be ignored in favour of the one configured on a stream level.");
    } else if (!has_remote_address_ && !chunk_has_address) {
        KV_LOG_AS(
            log_name, critical,
            "The stream is not comprehensively connected to any remote-address! Therefore, every chunk "
            "shall be explicitly configured with a remote-address, before appending any packets to it.");
        return KVX_ERR_INVALID_ARGUMENT;
    }
    const std::optional<Endpoint> destination =
        has_remote_address_ ? ring().destination()
                            : chunk_destination(handle.remote_addr, "update_chunk_sges");

    std::array<GenIovec, KVX_MAX_SUB_BLOCKS> pieces{};
    for (size_t piece = 0; piece < sub_blocks.size(); ++piece) {
        const kvn_mem_region& region = sub_blocks[piece];
        pieces[piece] = {reinterpret_cast<uintptr_t>(region.addr), static_cast<uint32_t>(region.length),
                         region.mkey};
    }
    if (!destination || !chunk->append_packet({pieces.data(), sub_blocks.size()}, *destination)) {
        KV_LOG_AS(log_name, critical, "Failed to append a packet to a generic-sender chunk.");
        return KVX_ERR_INVALID_ARGUMENT;
    }
    handle.gather_index = size_t{2} * chunk->packet_count();
    return KVX_OK;
}

kvx_status_t SessionTxGeneric::commit_chunk(kvn_output_gen_chunk_handle& handle, uint64_t send_time)
{
    DynamicChunk* const chunk = held_chunk(handle);
    if (!chunk)
        return KVX_ERR_PARAM_1;
    if (rate_change_is_pending())
        return KVX_ERR_BUSY;
    if (!has_room_for(chunk->packet_count()))
        return KVX_ERR_SEND_QUEUE_FULL;
    if (!post(*chunk, send_time))
        return KVX_ERR_INTERNAL;
    empty_handle(handle);
    cycle_poll_to_free_q();
    return KVX_OK;
}

DynamicChunk* SessionTxGeneric::pop_free_chunk()
{
    for (int attempt = 0; attempt < tries_for_a_free_chunk; ++attempt) {
        if (Chunk* const chunk = chunks_->pop_free_chunk())
            return static_cast<DynamicChunk*>(chunk);
        cycle_poll_to_free_q();
    }
    return nullptr;
}

bool SessionTxGeneric::rate_change_is_pending()
{
    if (rate_change_)
        cycle_poll_to_free_q();
    return rate_change_.has_value();
}

bool SessionTxGeneric::has_room_for(uint64_t packets)
{
    const auto turns = saturate<uint64_t>(uint128{packets} + room_margin);
    if (ring().sender().has_room_for(turns))
        return true;
    cycle_poll_to_free_q();
    return ring().sender().has_room_for(turns);
}

bool SessionTxGeneric::post(DynamicChunk& chunk, uint64_t send_time)
{
    apply_dynamic_chunk_update(chunk);
    const bool posted = ring().post_chunk(chunk, {.send_time = send_time});
    count_post(chunk);
    if (!posted)
        return false;
    chunks_->add_to_poll_q(chunk);
    finish_dynamic_chunk_update();
    schedule_doorbells(send_time);
    record_queue_sizes();
    return true;
}

kvx_status_t SessionTxGeneric::change_rate(const kvn_output_gen_rate& rate)
{
    const std::optional<RateRecord> scaled = add_headers_to_rate(rate);
    if (!scaled)
        return KVX_ERR_PARAM_2;
    if (rate_change_)
        KV_LOG(warning, "Disregarding previous change rate request for {}. Rate set to be change to {}",
               rate_change_->rate.bits_per_second, rate.bits_per_second);

    const Chunk* const last_in_flight = chunks_->poll_q().back();
    if (!last_in_flight)
        return ring().change_rate(*scaled);
    rate_change_ = RateChange{*scaled, last_in_flight};
    return KVX_OK;
}

void SessionTxGeneric::on_chunk_completed(const Chunk& chunk)
{
    if (!rate_change_ || rate_change_->after != &chunk)
        return;
    const RateRecord rate = rate_change_->rate;
    rate_change_.reset();
    if (ring().change_rate(rate) == KVX_OK)
        KV_LOG_AS("poll_session", debug, "Rate was changed to {} Kbps!", rate.bits_per_second / 1000);
    else
        KV_LOG_AS("poll_session", warning, "Change rate to {} Kbps failed!", rate.bits_per_second / 1000);
}

} // namespace kestrova
