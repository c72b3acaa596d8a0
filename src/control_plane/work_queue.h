// What receive and send queues have in common: their states, and the commands that change them.
#pragma once

#include "control_plane/command.h"
#include "control_plane/obj.h"
#include "control_plane/queue_memory.h"

namespace qlam {

enum class queue_state : uint32_t { reset = 0, ready = 1, error = 3 };

/// The commands that create and modify a queue.
using queue_command = Command<obj::modify_length>;

enum class wq_type : uint32_t { cyclic = 1, cyclic_striding = 3 };

/// A ring of work-queue entries (WQEs).
struct wq_shape {
    wq_type type;
    size_t wqe_num;
    size_t wqe_size;

    /// The memory to register: sixteen times what the adapter goes round. The rest is never touched.
    size_t ring_size() const;
};

void describe_ring(queue_command& command, const wq_shape& shape, const queue_memory& ring,
                   const queue_memory& doorbell_record);

class work_queue : public obj {
public:
    /// Asks for the state and reads it back. Reset to error and error to ready are `invalid_param`.
    virtual status modify_state(queue_state new_state);

    virtual status get_stride_size(size_t& size) const = 0;
    virtual status get_stride_num(size_t& count) const = 0;
    virtual status get_cqn(uint32_t& cqn) const = 0;

protected:
    /// What tells one kind of queue from the other, in commands and in traces.
    struct kind {
        Opcode modify;
        Opcode query;
        const char* number_name;
        std::array<const char*, 3> state_names; ///< Reset, ready, error.
    };

    work_queue(dcmd::ctx* ctx, const kind& queue_kind) : obj{ctx}, kind_{queue_kind} {}

    /// `invalid_id` unless the queue was created.
    status check_number() const;

    queue_command make_modify_command(queue_state from, queue_state to) const;

private:
    kind kind_;
    queue_state state_ = queue_state::reset; ///< As the adapter last reported it.
};

} // namespace qlam
