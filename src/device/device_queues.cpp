// The receive and send queues of a Device, and the rates of the latter.
#include "device/device.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "control_plane/cq.h"
#include "control_plane/rq.h"
#include "control_plane/sq.h"
#include "control_plane/tis.h"
#include "core/log.h"
#include "core/options.h"
#include "device/device_ids.h"
#include "device/qlam_status.h"
#include "device/queue_needs.h"
#include "util/bits.h"

#include <algorithm>
#include <bit>

namespace kestrova {

// The queue is declared last so that it is destroyed first, while the completion queue that it
// reports to is still held.
struct Device::RqEntry {
    std::shared_ptr<CqEntry> cq;
    std::unique_ptr<qlam::rq> queue;
};

// Destroyed in reverse: the send queue, then its tis, then its completion queue. Other queues may
// share the last two, which then live on with them.
struct Device::SqEntry {
    std::shared_ptr<CqEntry> cq;
    std::shared_ptr<qlam::tis> tis;
    std::unique_ptr<qlam::pp_sq> queue;
};

namespace {

// Together these make 32768 * 64 = 2 MiB of send entries. create_pp_sq and send_queue_need both
// read them, so that the estimate follows the real queue.
constexpr uint32_t sq_wqe_count = 32768;
constexpr uint32_t sq_wqe_size = 64;
constexpr uint32_t rq_wqe_size = 32;
constexpr int reset_attempts = 10;
/// Measured: see stream_running_need.
constexpr uint64_t stream_running_bytes = uint64_t{3} << 20;

// Real time needs both a new enough adapter and the option. Device 0x0A2E gets free_running even
// with the option on, and 0x0A30 gets it with the option off.
qlam::rq_ts_format timestamp_format(uint32_t device_id)
{
    const bool real_time =
        device_id >= min_real_time_timestamp_device_id && library_options().enable_ptp_hw_rt_clock;
    return real_time ? qlam::rq_ts_format::real_time : qlam::rq_ts_format::free_running;
}

// Callers keep the result in a local variable, because the queue attributes take a span that
// points at it.
qlam::pacing_attr pacing_of(const SendRate& rate)
{
    return {.type = qlam::qos_type::packet_pacing,
            .sustained_rate = rate.rate_kbps,
            .burst_size = rate.burst_size,
            .packet_size = rate.typical_packet_size};
}

uint32_t number_of(const qlam::work_queue& queue)
{
    uint32_t number = 0;
    queue.get_id(number);
    return number;
}

/// The result of the last attempt.
qlam::status reset_queue(qlam::work_queue& queue)
{
    // Starts as a failure so that the loop runs at least once. It stops at the first success and
    // does not wait between attempts.
    qlam::status status = qlam::status::modify_failed;
    for (int attempt = 0; attempt < reset_attempts && status != qlam::status::ok; ++attempt)
        status = queue.modify_state(qlam::queue_state::reset);
    return status;
}

/// The records that a queue keeps beside its ring: its doorbell record, which may take a page of its own.
platform::MemoryNeed doorbell_record_need()
{
    return platform::resident_and_mapped(platform::page_size());
}

/// Memory of `size` bytes from platform::allocate_dense_pages, of which `touched` are touched from its start.
/// Aligned to large pages, the part that is touched takes whole ones.
platform::MemoryNeed dense_need(uint64_t touched, uint64_t size)
{
    constexpr uint64_t page = platform::dense_page_size;
    // Without the test for zero, an empty size would pass as a multiple of the page and be charged
    // one mapped page. Other sizes that are not whole large pages are counted exactly as given.
    if (size == 0 || size % page != 0)
        return {touched, size};
    // For half a page touched in a ring of 16 pages, this gives one page resident and 17 mapped.
    // The cap keeps the resident part from exceeding the memory itself.
    return {std::min(align_up(touched, page), size), size + page};
}

/// The adapter goes round the first sixteenth of the ring; the rest is mapped and never touched.
platform::MemoryNeed ring_need(const qlam::wq_shape& shape, qlam::queue_memory::usage use)
{
    const uint64_t touched = uint64_t{shape.wqe_num} * shape.wqe_size;
    // Partial use counts only the bytes that are touched. Otherwise the touched part is rounded up
    // to large pages where the ring's size allows them.
    const platform::MemoryNeed ring = use == qlam::queue_memory::usage::partial
                                          ? platform::MemoryNeed{touched, shape.ring_size()}
                                          : dense_need(touched, shape.ring_size());
    return ring + doorbell_record_need();
}

} // namespace

// Creates the queue, makes it ready and only then stores it and hands out an owner. Until keep_rq
// the local pointer owns the queue, so an early return destroys it.
kvx_status_t Device::create_striding_rq(const StridingRqAttributes& attributes, ReceiveQueue& rq)
{
    // The entry count is rounded up to a power of two, so a request for 1000 makes 1024.
    // striding_queue_need rounds the same way and has to stay in step with this.
    const qlam::rq_attr attr{.stride_size = attributes.stride_size,
                             .stride_num = attributes.strides_per_wqe,
                             .cqn = attributes.cqn,
                             .wqe_num = std::bit_ceil(size_t{attributes.wqe_count}),
                             .wqe_size = rq_wqe_size,
                             .ts_format = timestamp_format(device_id())};
    std::unique_ptr<qlam::striding_rq> queue;
    if (const auto status = adapter_->create_striding_rq(attr, queue); status != qlam::status::ok) {
        KV_LOG(error, "failed creating rq {}", status);
        return qlam_status_to_kvx_status(status);
    }

    // Count and stride are read back from the queue, since the rounding can make them differ from
    // what was asked for.
    const RqRecord record{.wqe_buffer = static_cast<uint8_t*>(queue->get_wq_buf()),
                          .wqe_count = static_cast<uint32_t>(queue->get_wqe_num()),
                          .wqe_stride = static_cast<uint32_t>(queue->get_wqe_size()),
                          .doorbell_record = queue->get_dbrec(),
                          .rqn = number_of(*queue)};
    if (const auto status = queue->modify_state(qlam::queue_state::ready); status != qlam::status::ok) {
        KV_LOG(error, "failed modify rq state {} to RQ_RDY", status);
        return qlam_status_to_kvx_status(status);
    }
    KV_LOG(debug, "created striding_rq {} state RQ_RDY status {} wqe {} stride num/sz {}/{} rq {}",
           static_cast<void*>(queue.get()), qlam::status::ok, queue->get_wq_buf(), record.wqe_count,
           record.wqe_stride, record.rqn);
    // The name is passed along so that an error in keep_rq is logged under this operation.
    return keep_rq(__func__, std::move(queue), attributes.cqn, record, rq);
}

// Follows the same path as create_striding_rq, but the queue is built here directly, with the wire
// protocol and the memory key that it places packets through.
kvx_status_t Device::create_dpp_rq(const DppRqAttributes& attributes, ReceiveQueue& rq)
{
    // Checked before anything is made, so a refusal has nothing to undo.
    if (const uint16_t limit = ibq_max_scatter_offset(); attributes.scatter_offset > limit) {
        KV_LOG(error, "scatter_offset exceeds max DPP scatter offset supported, {}>{}",
               attributes.scatter_offset, limit);
        return KVX_ERR_NOT_SUPPORTED;
    }

    const qlam::rq_attr attr{.stride_size = attributes.stride_size,
                             .stride_num = attributes.stride_count,
                             .cqn = attributes.cqn,
                             .ts_format = timestamp_format(device_id()),
                             .scatter_offset = static_cast<uint8_t>(attributes.scatter_offset)};
    auto queue =
        qlam::try_make_unique<qlam::ibq_rq>(*adapter_, attr, attributes.wire_protocol, attributes.lkey);
    // A failed allocation is turned into a status here, so that create() is not called on a null
    // pointer and both failures share one path.
    if (const auto status = queue ? queue->create() : qlam::status::no_memory; status != qlam::status::ok) {
        KV_LOG(error, "failed creating rq {} cqn {}  mkey {:#x}", status, attributes.cqn, attributes.lkey);
        return qlam_status_to_kvx_status(status);
    }

    // Only the number is filled in. The ring and doorbell fields keep their defaults, so callers
    // must not use them for this kind of queue.
    const RqRecord record{.rqn = number_of(*queue)};
    if (const auto status = queue->modify_state(qlam::queue_state::ready); status != qlam::status::ok) {
        KV_LOG(error, "failed modify rq state {} to RQ_RDY", status);
        return qlam_status_to_kvx_status(status);
    }
    KV_LOG(
        debug,
        "created dpp_rq {} state RQ_RDY status {} rqn {:#x} stride_size {} stride_num {} cqn {:#x} mkey {:#x}",
        static_cast<void*>(queue.get()), qlam::status::ok, record.rqn, attributes.stride_size,
        attributes.stride_count, attributes.cqn, attributes.lkey);
    return keep_rq(__func__, std::move(queue), attributes.cqn, record, rq);
}

// The common end of both receive paths. It takes over the queue, files it under its number and
// makes the owner whose release comes back through destroy_rq.
kvx_status_t Device::keep_rq(const char* operation, std::unique_ptr<qlam::rq> queue, uint32_t cqn,
                             const RqRecord& record, ReceiveQueue& rq)
{
    // The entry shares the completion queue, which therefore outlives its own owner if that is
    // released first. A `cqn` that is not in the map leaves this reference null, and then nothing
    // is kept alive. If the insertion fails, the entry dies here together with the queue.
    const auto entry = qlam::try_make_shared<RqEntry>(RqEntry{cqs_.find(cqn), std::move(queue)});
    if (!entry || rqs_.insert(record.rqn, entry) != Insertion::done) {
        KV_LOG_AS(operation, error, "failed adding rq to map");
        return KVX_ERR_OUT_OF_MEMORY;
    }
    // If `rq` already owned a queue, that one is released by this assignment, after the new one is
    // in place.
    rq = {shared_from_this(), record,
          [](Device& device, const RqRecord& kept) { return device.destroy_rq(kept); }};
    return KVX_OK;
}

kvx_status_t Device::destroy_rq(const RqRecord& rq)
{
    // Looked up and not yet taken, so that a queue which refuses to reset stays in the map and
    // with the device.
    const auto entry = rqs_.find(rq.rqn);
    if (!entry) {
        KV_LOG(error, "failed finding rq with num {} resource leak can occur", rq.rqn);
        return KVX_ERR_PARAM_1;
    }
    if (const auto status = reset_queue(*entry->queue); status != qlam::status::ok) {
        KV_LOG(error, "failed modify rqn {:#x} state {} to RQ_RST tried {} attempts", rq.rqn, status,
               reset_attempts);
        return qlam_status_to_kvx_status(status);
    }
    KV_LOG(debug, "RQn {:#x} state -> RQ_RST", rq.rqn);
    // `entry` still holds a reference, so the queue itself is destroyed on return, after it has
    // left the map and once the adapter has stopped using it.
    rqs_.take(rq.rqn);
    return KVX_OK;
}

// The map holds the object itself and not an entry around it, because a tis has nothing else to
// keep alive.
kvx_status_t Device::create_tis(Tis& tis)
{
    const qlam::tis_attr attr{.flags = qlam::TIS_ATTR_TRANSPORT_DOMAIN,
                              .transport_domain = adapter_->get_td()};
    const auto object = qlam::try_make_shared<qlam::tis>(adapter_->get_ctx());
    if (!object || object->create(attr) != qlam::status::ok) {
        const auto status = object ? qlam::status::create_failed : qlam::status::no_memory;
        KV_LOG(error, "create tis: {}", status);
        return qlam_status_to_kvx_status(status);
    }

    const uint32_t tisn = object->get_tisn();
    // Zero is not accepted as a number, and the object is dropped on return.
    if (tisn == 0)
        return qlam_status_to_kvx_status(qlam::status::invalid_id);
    // A failure other than lack of memory is reported as an invalid number.
    if (const Insertion insertion = tises_.insert(tisn, object); insertion != Insertion::done)
        return insertion == Insertion::no_memory ? KVX_ERR_OUT_OF_MEMORY
                                                 : qlam_status_to_kvx_status(qlam::status::invalid_id);
    tis = {shared_from_this(), {tisn}, [](Device& device, const TisRecord& kept) {
               return device.destroy_tis(kept.tisn);
           }};
    return KVX_OK;
}

// A send queue shares its tis, so after this call the object remains until the last such queue is
// gone.
kvx_status_t Device::destroy_tis(uint32_t tisn)
{
    return tises_.take(tisn) ? KVX_OK : KVX_ERR_PARAM_1;
}

// Makes a paced send queue in the order create, check, make ready, store. The completion queue and
// the tis should be in their maps by now, since the entry can share only what it finds there.
kvx_status_t Device::create_pp_sq(const SendRate& rate, uint32_t cqn, uint32_t tisn, SendQueue& sq)
{
    // Must stay alive until the adapter call below returns, because `attr` only points at it.
    const qlam::pacing_attr pacing = pacing_of(rate);
    const qlam::sq_attr attr{.qos = {&pacing, 1},
                             .tis_num = tisn,
                             .cqn = cqn,
                             .wqe_num = sq_wqe_count,
                             .wqe_size = sq_wqe_size,
                             .user_index = cqn};
    std::unique_ptr<qlam::pp_sq> created;
    if (const auto status = adapter_->create_pp_sq(attr, created); status != qlam::status::ok) {
        KV_LOG(error, "failed creating pp_sq {}", status);
        return qlam_status_to_kvx_status(status);
    }

    qlam::pp_sq& queue = *created;
    // Both doorbell addresses are checked before the record is built. The record stores an offset
    // from one of them, and a null base would turn into an address that no longer looks null.
    if (!queue.get_uar().doorbell_register) {
        KV_LOG(error, "failed obtain doorbell register {}", qlam::status::not_supported);
        return KVX_ERR_INTERNAL;
    }
    if (!queue.get_dbrec()) {
        KV_LOG(error, "failed obtain DB record {}", qlam::status::no_memory);
        return KVX_ERR_INTERNAL;
    }
    // The doorbell is the second element of the queue's doorbell record, not the first. The caller
    // writes through these raw addresses, which are valid only while the queue exists.
    const SqRecord record{.wqe_buffer = static_cast<uint8_t*>(queue.get_wq_buf()),
                          .wqe_count = queue.get_wqe_num(),
                          .wqe_stride = sq_wqe_size,
                          .doorbell = queue.get_dbrec() + 1,
                          .doorbell_register = static_cast<uint64_t*>(queue.get_uar().doorbell_register),
                          .sqn = number_of(queue)};

    if (const auto status = queue.modify_state(qlam::queue_state::ready); status != qlam::status::ok) {
        KV_LOG(error, "failed modify sq state {} to SQ_RDY", status);
        return qlam_status_to_kvx_status(status);
    }
    KV_LOG(debug, "created packet pacing SQ {} state SQ_RDY status {} wqe {} stride num/sz {}/{} sq {}",
           static_cast<void*>(&queue), qlam::status::ok, queue.get_wq_buf(), record.wqe_count,
           record.wqe_stride, record.sqn);
    // The queue moves into the entry here, so from this point a failure destroys it along with the
    // entry.
    const auto entry = qlam::try_make_shared<SqEntry>(
        SqEntry{.cq = cqs_.find(cqn), .tis = tises_.find(tisn), .queue = std::move(created)});
    if (!entry || sqs_.insert(record.sqn, entry) != Insertion::done) {
        KV_LOG(error, "failed adding sq to map");
        return KVX_ERR_OUT_OF_MEMORY;
    }
    sq = {shared_from_this(), record,
          [](Device& device, const SqRecord& kept) { return device.destroy_sq(kept); }};
    return KVX_OK;
}

// Changes the pacing of a running queue without resetting it. Only the number in `sq` is used, and
// the record stays valid because the ring does not change.
kvx_status_t Device::change_rate(const SqRecord& sq, const SendRate& rate)
{
    const auto entry = sqs_.find(sq.sqn);
    if (!entry) {
        KV_LOG(error, "failed finding sq with num {} resource leak can occur", sq.sqn);
        return KVX_ERR_PARAM_1;
    }
    const qlam::pacing_attr pacing = pacing_of(rate);
    if (const auto status = entry->queue->change_pacing({&pacing, 1}); status != qlam::status::ok) {
        KV_LOG(error, "failed modify sqn {:#x} state {} to new rate", sq.sqn, status);
        return qlam_status_to_kvx_status(status);
    }
    KV_LOG(info, "Packet Pacing changed to rate {} Kbps, burst_sz {}, pkt_sz {}", rate.rate_kbps,
           rate.burst_size, rate.typical_packet_size);
    return KVX_OK;
}

// Goes the same way as destroy_rq: the entry is taken from the map only after the reset has
// worked, so a queue that fails to reset stays with the device.
kvx_status_t Device::destroy_sq(const SqRecord& sq)
{
    const auto entry = sqs_.find(sq.sqn);
    if (!entry) {
        KV_LOG(error, "failed finding sq with num {} resource leak can occur", sq.sqn);
        return KVX_ERR_PARAM_1;
    }
    if (const auto status = reset_queue(*entry->queue); status != qlam::status::ok) {
        KV_LOG(error, "failed modify sqn {:#x} state {} to SQ_RST tried {} attempts", sq.sqn, status,
               reset_attempts);
        return qlam_status_to_kvx_status(status);
    }
    KV_LOG(debug, "SQn {:#x} state -> SQ_RST", sq.sqn);
    sqs_.take(sq.sqn);
    return KVX_OK;
}

// The ring holds a power of two of entries, so 5000 counts as 8192, and all of it is taken as
// touched. Widening to 64 bits comes first because rounding up a count above 2^31 would not fit in
// 32 bits.
platform::MemoryNeed completion_queue_need(uint32_t entry_count)
{
    const uint64_t bytes = std::bit_ceil(uint64_t{entry_count}) * qlam::cq::cqe_size;
    return dense_need(bytes, bytes) + doorbell_record_need();
}

platform::MemoryNeed send_queue_need()
{
    // As the send queue's ring is allocated.
    return ring_need({qlam::wq_type::cyclic, sq_wqe_count, sq_wqe_size}, qlam::queue_memory::usage::leading);
}

uint32_t send_queue_entry_count()
{
    return sq_wqe_count;
}

// For 1000 entries this counts 1024 * 32 = 32768 bytes as touched, while the whole ring counts as
// mapped.
platform::MemoryNeed striding_queue_need(uint32_t wqe_count)
{
    return ring_need({qlam::wq_type::cyclic_striding, std::bit_ceil(size_t{wqe_count}), rq_wqe_size},
                     qlam::queue_memory::usage::partial);
}

// The stack of the thread is added to the mapped part only. The resident part is the fixed 3 MiB.
platform::MemoryNeed stream_running_need()
{
    return {.resident = stream_running_bytes, .mapped = stream_running_bytes + platform::thread_stack_size()};
}

} // namespace kestrova
