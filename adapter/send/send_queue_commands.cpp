// How a send queue is made, changed and asked about.
#include "adapter/port.h"
#include "adapter/send/send_queue.h"

namespace nibx {
namespace {

namespace send_field {
constexpr Field flush_in_error{.byte = 32, .high = 28, .low = 28};
constexpr Field allow_multi_packet{.byte = 32, .high = 27, .low = 27};
constexpr Field pacing_index{.byte = 60, .high = 15, .low = 0};
constexpr Field tis_count{.byte = 64, .high = 31, .low = 16};
constexpr Field tis{.byte = 76, .high = 23, .low = 0};
constexpr Field doorbell_page{.byte = 92, .high = 23, .low = 0};
} // namespace send_field

constexpr uint32_t cyclic_ring = 1;
// The binary logarithm of the size in bytes: 1 << 6 is 64.
constexpr uint32_t log_entry_size = 6;
/// With 16-bit counters, a larger ring that is full would look empty.
constexpr uint32_t max_log_entry_count = 15;
constexpr uint64_t modify_pacing = 1;

} // namespace

// The queue is not yet known to the sender: set_state() adds it when it leaves the reset state,
// and until then no turn reads its doorbell.
SendQueue::SendQueue(Port& port, const Command& command)
    : Object{object_kind},
      port_{port},
      tis_{port.objects().hold<Tis>(command.get(send_field::tis))},
      doorbell_page_{port.objects().hold<DoorbellPage>(command.get(send_field::doorbell_page))},
      completions_{port.objects().hold<CompletionQueue>(command.get(queue_field::completion_queue))},
      memory_{port, command.get(queue_field::protection_domain)},
      ring_{port, command.get(queue_field::ring_memory), command.get(queue_field::ring_offset),
            command.get(queue_field::log_entry_count), log_entry_size},
      doorbell_{port, command.get(queue_field::doorbell_memory), command.get(queue_field::doorbell_offset)},
      user_index_{command.get(queue_field::user_index)},
      timestamp_format_{static_cast<TimestampFormat>(command.get(queue_field::timestamp_format))},
      allows_multi_packet_{command.get(send_field::allow_multi_packet) != 0},
      flushes_in_error_{command.get(send_field::flush_in_error) != 0}
{
    require(static_cast<QueueState>(command.get(queue_field::state)) == QueueState::reset, Status::bad_state,
            "a queue is created in the reset state");
    // The cast in the initializer takes whatever number the field holds, so its range is checked
    // here.
    require(timestamp_format_ <= TimestampFormat::real_time, "no such timestamp format");
    require(command.get(send_field::tis_count) == 1, "a send queue has one TIS");
    require(command.get(queue_field::ring_type) == cyclic_ring &&
                command.get(queue_field::log_entry_size) == log_entry_size,
            "a send queue is a cyclic ring of 64-byte entries");
    require(command.get(queue_field::user_memory_valid) == queue_field::user_memory_valid.max(),
            "a queue lies in user memory");
    // At the limit, 32768 entries, the counters of a full ring differ by 32768. With 65536 they
    // would be equal again, which has_work() takes for an empty ring.
    require(command.get(queue_field::log_entry_count) <= max_log_entry_count, Status::limit_exceeded,
            "the send queue is too large");
    set_rate(command.get(send_field::pacing_index));
}

SendQueue::~SendQueue()
{
    // The sender keeps plain pointers to its queues and walks them in each turn, so the queue has
    // to leave it before it is gone.
    port_.sender().remove(*this);
}

void SendQueue::modify(Port& port, Command& command)
{
    SendQueue& queue = port.objects().get<SendQueue>(command.get(queue_field::number));
    const QueueState state = requested_state(command, queue.state_);
    const uint64_t changes = command.get(queue_field::modify_mask);
    // Any other bit in the mask refuses the whole command before the queue is touched.
    require((changes & ~modify_pacing) == 0, "only the rate of a send queue can be changed");
    if (changes == modify_pacing) {
        require(queue.state_ == QueueState::ready && state == QueueState::ready, Status::bad_state,
                "the rate changes only while the queue is ready");
        queue.set_rate(command.get(send_field::pacing_index));
    }
    queue.set_state(state);
}

void SendQueue::query(Port& port, Command& command)
{
    const SendQueue& queue = port.objects().get<SendQueue>(command.get(queue_field::number));
    command.reply(queue_field::state, static_cast<uint32_t>(queue.state_));
    command.reply(queue_field::timestamp_format, static_cast<uint32_t>(queue.timestamp_format_));
    command.reply(queue_field::user_index, queue.user_index_);
    command.reply(queue_field::completion_queue, queue.completions_->number());
    // This is the index that was last set. The queue paces by its own copy of the rate, so the
    // context may have been released since.
    command.reply(send_field::pacing_index, queue.pacing_index_);
    command.reply(send_field::tis, queue.tis_->number());
}

void SendQueue::set_rate(uint32_t pacing_index)
{
    // Index 0 names no context and gives a rate of 0 kbps, which is unpaced. The lookup comes
    // first, so that one which throws leaves the old rate and index in place.
    const Rate rate = pacing_index != 0 ? port_.objects().get<PacingContext>(pacing_index).rate : Rate{};
    // The schedule may start no earlier than the present time, so the clock is brought up to date
    // first: an old reading would let the queue begin already behind.
    port_.refresh_clock();
    pacer_.set_rate(rate, port_.now().free_running_ns, port_.wire_is_real());
    pacing_index_ = pacing_index;
}

void SendQueue::set_state(QueueState state)
{
    if (state == QueueState::reset) {
        port_.sender().remove(*this);
        // Equal counters mean no work, so entries that were rung but not reached are dropped, and
        // the next entry is expected to carry counter 0.
        rung_ = consumed_ = 0;
        bytes_sent_ = 0;
        completed_ahead_ = false;
        // Forgets the pending late doorbells, whose entries will not be reached any more.
        late_doorbells_reached_ = late_doorbells_seen_;
    } else if (state_ == QueueState::reset) {
        // Only the step out of reset adds the queue. Adding it on a change between other states as
        // well would have it worked twice a turn.
        port_.sender().add(*this);
    }
    state_ = state;
}

} // namespace nibx
