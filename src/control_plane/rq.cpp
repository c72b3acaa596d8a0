#include "control_plane/rq.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "control_plane/trace.h"
#include "control_plane/work_queue_layout.h"
#include "util/bits.h"

namespace qlam {
namespace {

using kestrova::ceil_log2;

namespace create_rq {
constexpr Field keep_vlan_tag{32, 28, 28};
constexpr Field memory_type{32, 27, 24};
constexpr Field flush_in_error{32, 18, 18};

constexpr uint32_t direct_placement = 2;
} // namespace create_rq

/// Each is a log2, counted from the smallest that the adapter takes.
namespace striding {
constexpr Field log_stride_num{116, 11, 8};
constexpr Field log_stride_size{116, 2, 0};

constexpr uint32_t min_log_stride_num = 9;
constexpr uint32_t min_log_stride_size = 6;
constexpr uint32_t max_step = 7;
} // namespace striding

namespace placement {
constexpr Field wire_protocol{52, 31, 24};
constexpr Field stride_size{56, 31, 16};
constexpr Field memory_key{60};
constexpr Field scatter_offset{64, 15, 8};
constexpr Field log_stride_num{64, 4, 0};
} // namespace placement

wq_shape shape_of(const rq_attr& attr)
{
    return {wq_type::cyclic_striding, attr.wqe_num, attr.wqe_size};
}

} // namespace

rq::rq(adapter& owner, const rq_attr& attr)
    : work_queue{owner.get_ctx(),
                 {Opcode::modify_rq, Opcode::query_rq, "rqn", {"RQ_RST", "RQ_RDY", "RQ_ERR"}}},
      adapter_{owner},
      attr_{attr}
{}

status rq::get_stride_size(size_t& size) const
{
    size = attr_.stride_size;
    return status::ok;
}

status rq::get_stride_num(size_t& count) const
{
    count = attr_.stride_num;
    return status::ok;
}

status rq::get_cqn(uint32_t& cqn) const
{
    cqn = attr_.cqn;
    return status::ok;
}

queue_command rq::make_create_command() const
{
    queue_command command{Opcode::create_rq};
    command.set(create_rq::keep_vlan_tag, true);
    command.set(queue_context::ts_format, attr_.ts_format);
    command.set(queue_context::user_index, attr_.user_index);
    command.set(queue_context::cqn, attr_.cqn);
    command.set(wq_context::pd, adapter_.get_pd());
    return command;
}

// Queues with a ring

status adapter::create_striding_rq(const rq_attr& attr, std::unique_ptr<striding_rq>& out)
{
    auto queue = try_make_unique<striding_rq>(*this, attr);
    if (!queue)
        return status::no_memory;

    // The queue shares the doorbell page like any other, though its command does not name it.
    uar_info uar;
    if (const status ret = take_shared_uar(uar); ret != status::ok)
        return ret;
    if (const status ret = queue->prepare_ring(); ret != status::ok)
        return ret;
    if (const status ret = queue->prepare_doorbell_record(); ret != status::ok)
        return ret;
    if (const status ret = queue->create(); ret != status::ok)
        return ret;
    out = std::move(queue);
    return status::ok;
}

basic_rq::~basic_rq()
{
    basic_rq::destroy();
}

status basic_rq::destroy()
{
    const status ret = obj::destroy();
    ring_.release();
    doorbell_record_.release();
    return ret;
}

status basic_rq::prepare_ring()
{
    if (const status ret = ring_.allocate_pages(shape_of(attr_).ring_size()); ret != status::ok)
        return ret;
    QLAM_TRACE("Allocated WQ Buf %zd -> %p", ring_.size(), ring_.data());
    return ring_.register_with(get_ctx(), "prepare_basic_rq Buf");
}

status basic_rq::prepare_doorbell_record()
{
    if (const status ret = doorbell_record_.allocate_pages(doorbell_record_size); ret != status::ok)
        return ret;
    QLAM_TRACE("Allocated DBRec %zd -> %p", doorbell_record_.size(), doorbell_record_.data());
    return doorbell_record_.register_with(get_ctx(), "prepare_basic_rq DB");
}

status striding_rq::create()
{
    if (adapter_.get_pd() == 0)
        return status::invalid_id;
    QLAM_TRACE("createRQ: pd: %u", adapter_.get_pd());
    QLAM_TRACE("wqe_sz: %zd log_wq_stride: %d wqe_num_in_rq: %zd log_wqe_num: %d", attr_.wqe_size,
               ceil_log2(attr_.wqe_size), attr_.wqe_num, ceil_log2(attr_.wqe_num));

    // A value below the smallest wraps to a step far above the largest.
    const uint32_t num_step = ceil_log2(attr_.stride_num) - striding::min_log_stride_num;
    if (num_step > striding::max_step)
        return status::out_of_range;
    QLAM_TRACE("single_wqe_log_num_of_strides: %u log_single_wqe_log_log_nuum_of_strides: %d",
               attr_.stride_num, num_step);

    const uint32_t size_step = ceil_log2(attr_.stride_size) - striding::min_log_stride_size;
    if (size_step > striding::max_step)
        return status::out_of_range;
    QLAM_TRACE("single_stride_log_num_of_bytes: %zd log_single_stride_log_num_of_bytes: %d",
               attr_.stride_size, size_step);

    queue_command command = make_create_command();
    command.set(create_rq::flush_in_error, true);
    describe_ring(command, shape_of(attr_), ring_, doorbell_record_);
    command.set(striding::log_stride_num, num_step);
    command.set(striding::log_stride_size, size_step);

    Reply<> reply;
    const status ret = obj::create(command, reply);
    if (ret == status::ok)
        QLAM_TRACE("STR_RQ created id=0x%x ret=%d", object_id(), to_int(ret));
    return ret;
}

// Direct placement

ibq_rq::ibq_rq(adapter& owner, const rq_attr& attr, uint8_t wire_protocol, uint32_t memory_key)
    : rq{owner, attr}, wire_protocol_{wire_protocol}, memory_key_{memory_key}
{}

status ibq_rq::create()
{
    if (adapter_.get_pd() == 0)
        return status::invalid_id;
    QLAM_TRACE("create IBQ_RQ: pd: %u mkey: 0x%x", adapter_.get_pd(), memory_key_);

    queue_command command = make_create_command();
    command.set(create_rq::memory_type, create_rq::direct_placement);
    command.set(placement::wire_protocol, wire_protocol_);
    command.set(placement::stride_size, attr_.stride_size);
    command.set(placement::memory_key, memory_key_);
    command.set(placement::scatter_offset, attr_.scatter_offset);
    command.set(placement::log_stride_num, ceil_log2(attr_.stride_num));

    Reply<> reply;
    const status ret = obj::create(command, reply);
    if (ret == status::ok)
        QLAM_TRACE("IBQ_RQ created id=0x%x ret=%d", object_id(), to_int(ret));
    return ret;
}

} // namespace qlam
