#include "control_plane/work_queue.h"

#include "control_plane/trace.h"
#include "control_plane/work_queue_layout.h"
#include "util/bits.h"

namespace qlam {
namespace {

constexpr Field modify_current_state{8, 31, 28};

const char* name_of(queue_state state, const std::array<const char*, 3>& names)
{
    switch (state) {
    case queue_state::reset:
        return names[0];
    case queue_state::ready:
        return names[1];
    case queue_state::error:
        return names[2];
    }
    return "UNDEF";
}

} // namespace

status work_queue::modify_state(queue_state new_state)
{
    if ((state_ == queue_state::reset && new_state == queue_state::error) ||
        (state_ == queue_state::error && new_state == queue_state::ready))
        return status::invalid_param;
    if (const status ret = check_number(); ret != status::ok)
        return ret;

    Reply<> modify_reply;
    if (const status ret = modify(make_modify_command(state_, new_state), modify_reply); ret != status::ok)
        return ret;
    // Should the query fail, the next attempt must not name the old state, which the adapter would refuse.
    state_ = new_state;

    Command<> question{kind_.query};
    question.set(header::object_id, object_id());
    Reply<272> context;
    if (const status ret = query(question, context); ret != status::ok)
        return ret;

    state_ = static_cast<queue_state>(context.get(queue_context::state));
    if (state_ == new_state)
        return status::ok;
    QLAM_TRACE("modify_state cqn: 0x%x new_state: %s cur_state: %s", context.get(queue_context::cqn),
               name_of(new_state, kind_.state_names), name_of(state_, kind_.state_names));
    return status::modify_failed;
}

status work_queue::check_number() const
{
    uint32_t number = 0;
    const status ret = get_id(number);
    if (ret == status::ok && number != 0)
        return status::ok;
    QLAM_TRACE("modify_state failed %s=0x%x ret=%d", kind_.number_name, number, to_int(ret));
    return status::invalid_id;
}

queue_command work_queue::make_modify_command(queue_state from, queue_state to) const
{
    queue_command command{kind_.modify};
    command.set(modify_current_state, from);
    command.set(header::object_id, object_id());
    command.set(queue_context::state, to);
    return command;
}

size_t wq_shape::ring_size() const
{
    constexpr size_t spare_factor = 16;
    size_t size = 0;
    return __builtin_mul_overflow(wqe_num, wqe_size * spare_factor, &size) ? SIZE_MAX : size;
}

void describe_ring(queue_command& command, const wq_shape& shape, const queue_memory& ring,
                   const queue_memory& doorbell_record)
{
    command.set(wq_context::type, shape.type);
    command.set(wq_context::log_wqe_size, kestrova::ceil_log2(shape.wqe_size));
    command.set(wq_context::log_wqe_count, kestrova::ceil_log2(shape.wqe_num));
    command.set(wq_context::doorbell_is_umem, true);
    command.set(wq_context::ring_is_umem, true);
    command.set(wq_context::doorbell_umem, doorbell_record.umem_id());
    command.set(wq_context::ring_umem, ring.umem_id());
}

} // namespace qlam
