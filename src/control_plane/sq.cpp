#include "control_plane/sq.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "control_plane/trace.h"
#include "control_plane/work_queue_layout.h"
#include "util/bits.h"

#include <cstring>

namespace qlam {
namespace {

using kestrova::ceil_log2;

namespace sq_context {
constexpr Field flush_in_error{32, 28, 28};
constexpr Field allow_multi_packet{32, 27, 27};
constexpr Field rate_limit_index{60, 15, 0};
constexpr Field tis_count{64, 31, 16};
constexpr Field tis{76, 23, 0};

constexpr uint32_t default_ts_format = 1;
} // namespace sq_context

/// The bit of MODIFY_SQ's bitmask that says that the rate-limit index changes.
constexpr Field modify_rate_limit{20, 0, 0};

wq_shape shape_of(const sq_attr& attr)
{
    return {wq_type::cyclic, attr.wqe_num, attr.wqe_size};
}

uint32_t rate_limit_index(const std::unique_ptr<packet_pacing>& pacing)
{
    return pacing ? pacing->get_index() : 0;
}

/// The context for the one record in `qos`. A rate without a limit needs none, and leaves `out` as it is.
status make_pacing(dcmd::ctx* ctx, std::span<const pacing_attr> qos, std::unique_ptr<packet_pacing>& out)
{
    if (qos.size() != 1 || qos.front().type != qos_type::packet_pacing) {
        QLAM_ERROR("Packet Pacing wasn't set, attrs_sz: %zd", qos.size());
        return status::invalid_param;
    }
    const pacing_attr& attr = qos.front();
    if (attr.sustained_rate == 0)
        return status::ok;

    auto pacing = try_make_unique<packet_pacing>(ctx, attr);
    if (!pacing) {
        QLAM_ERROR("Packet Pacing wasn't set for rate %d", attr.sustained_rate);
        return status::create_failed;
    }
    if (const status ret = pacing->create(); ret != status::ok) {
        QLAM_ERROR("Packet Pacing wasn't set for rate %d pkt_sz %d burst %d", attr.sustained_rate,
                   attr.packet_size, attr.burst_size);
        return ret;
    }
    out = std::move(pacing);
    return status::ok;
}

} // namespace

sq::sq(dcmd::ctx* ctx, const sq_attr& attr)
    : work_queue{ctx, {Opcode::modify_sq, Opcode::query_sq, "sqn", {"SQ_RST", "SQ_RDY", "SQ_ERR"}}},
      attr_{attr}
{}

status sq::get_stride_size(size_t& size) const
{
    size = attr_.wqe_size;
    return status::ok;
}

status sq::get_stride_num(size_t& count) const
{
    count = attr_.wqe_num;
    return status::ok;
}

status sq::get_cqn(uint32_t& cqn) const
{
    cqn = attr_.cqn;
    return status::ok;
}

status adapter::create_pp_sq(const sq_attr& attr, std::unique_ptr<pp_sq>& out)
{
    auto queue = try_make_unique<pp_sq>(*this, attr);
    if (!queue)
        return status::no_memory;
    if (const status ret = take_shared_uar(queue->uar_); ret != status::ok)
        return ret;
    if (const status ret = queue->prepare_ring(); ret != status::ok)
        return ret;
    if (const status ret = queue->prepare_doorbell_record(); ret != status::ok)
        return ret;
    if (const status ret = queue->set_pacing(); ret != status::ok)
        return ret;
    if (const status ret = queue->create(); ret != status::ok)
        return ret;
    out = std::move(queue);
    return status::ok;
}

pp_sq::pp_sq(adapter& owner, const sq_attr& attr) : sq{owner.get_ctx(), attr}, adapter_{owner} {}

// The pacing context goes after the queue that refers to it.
pp_sq::~pp_sq()
{
    destroy();
}

status pp_sq::destroy()
{
    const status ret = obj::destroy();
    ring_.release();
    doorbell_record_.release();
    return ret;
}

status pp_sq::prepare_ring()
{
    const wq_shape shape = shape_of(attr_);
    if (const status ret = ring_.allocate_pages(shape.ring_size(), queue_memory::usage::leading);
        ret != status::ok)
        return ret;
    // The adapter goes round the first sixteenth from the first post on. Its pages are taken now, so that the
    // stream that was weighed with them holds them from the start, and no page fault waits on the data path.
    std::memset(ring_.data(), 0, shape.wqe_num * shape.wqe_size);
    QLAM_TRACE("Allocated SQ Buf %zd -> %p", ring_.size(), ring_.data());
    return ring_.register_with(get_ctx(), "create_pp_sq Buf");
}

status pp_sq::prepare_doorbell_record()
{
    if (const status ret = doorbell_record_.allocate_cache_lines(doorbell_record_size); ret != status::ok)
        return ret;
    QLAM_TRACE("Allocated SQ DBRec %zd -> %p", doorbell_record_.size(), doorbell_record_.data());
    return doorbell_record_.register_with(get_ctx(), "create_pp_sq DB");
}

status pp_sq::set_pacing()
{
    return make_pacing(get_ctx(), std::exchange(attr_.qos, {}), pacing_);
}

status pp_sq::create()
{
    if (adapter_.get_pd() == 0)
        return status::invalid_id;
    QLAM_TRACE("createSQ: pd: %u", adapter_.get_pd());
    QLAM_TRACE("CreateSQ: m_wqe_sz: %u log_wq_stride: %d wqe_num_in_rq: %u log_wqe_num: %d", attr_.wqe_size,
               ceil_log2(attr_.wqe_size), attr_.wqe_num, ceil_log2(attr_.wqe_num));

    queue_command command{Opcode::create_sq};
    command.set(sq_context::flush_in_error, true);
    command.set(sq_context::allow_multi_packet, true);
    command.set(queue_context::ts_format, sq_context::default_ts_format);
    command.set(queue_context::user_index, attr_.user_index);
    command.set(queue_context::cqn, attr_.cqn);
    command.set(sq_context::rate_limit_index, rate_limit_index(pacing_));
    command.set(sq_context::tis_count, 1);
    command.set(sq_context::tis, attr_.tis_num);
    command.set(wq_context::pd, adapter_.get_pd());
    command.set(wq_context::uar_index, uar_.index);
    describe_ring(command, shape_of(attr_), ring_, doorbell_record_);

    Reply<> reply;
    const status ret = obj::create(command, reply);
    QLAM_TRACE("STR_SQ created id=0x%x ret=%d", object_id(), to_int(ret));
    return ret;
}

status pp_sq::change_pacing(std::span<const pacing_attr> qos)
{
    std::unique_ptr<packet_pacing> pacing;
    if (const status ret = make_pacing(get_ctx(), qos, pacing); ret != status::ok)
        return ret;
    if (!pacing)
        QLAM_WARN("Packet Pacing wasn't set, sustainated rate is 0 - SQ will use full bandwidth");
    if (const status ret = check_number(); ret != status::ok)
        return ret;

    queue_command command = make_modify_command(queue_state::ready, queue_state::ready);
    command.set(modify_rate_limit, true);
    command.set(sq_context::rate_limit_index, rate_limit_index(pacing));
    Reply<> reply;
    if (const status ret = modify(command, reply); ret != status::ok)
        return ret;

    pacing_ = std::move(pacing);
    const pacing_attr& attr = qos.front();
    QLAM_TRACE("New Packet Pacing was set for rate %d pkt_sz %d burst %d IDX %d", attr.sustained_rate,
               attr.packet_size, attr.burst_size, rate_limit_index(pacing_));
    return status::ok;
}

} // namespace qlam
