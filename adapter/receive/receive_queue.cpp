/*
 * Keeps the state, settings and completions of a receive queue, while the derived class decides
 * where a packet's bytes go. The static modify and query find the queue by the number in the
 * command. A derived accept calls admit before it writes and then ends the packet with either
 * complete or fail, so room for that one completion has been checked before it is posted.
 */
#include "adapter/receive/receive_queue.h"

#include "adapter/port.h"

namespace nibx {
namespace {

constexpr Field keeps_vlan_tag{.byte = 32, .high = 28, .low = 28};

constexpr uint8_t ipv4_good_bit = 0x02;
constexpr uint8_t udp_good_bit = 0x04;

ReceiveQueue& named_queue(Port& port, const Command& command)
{
    return port.objects().get<ReceiveQueue>(command.get(queue_field::number));
}

} // namespace

ReceiveQueue::ReceiveQueue(Port& port, const Command& command)
    : Object{object_kind},
      port_{port},
      completions_{port.objects().hold<CompletionQueue>(command.get(queue_field::completion_queue))},
      memory_{port, command.get(queue_field::protection_domain)},
      timestamp_format_{static_cast<TimestampFormat>(command.get(queue_field::timestamp_format))},
      user_index_{command.get(queue_field::user_index)},
      context_{command}
{
    require(static_cast<QueueState>(command.get(queue_field::state)) == QueueState::reset, Status::bad_state,
            "a queue starts in the reset state");
    require(timestamp_format_ <= TimestampFormat::real_time, "unknown timestamp format");
    require(command.get(keeps_vlan_tag) != 0, "the adapter strips no VLAN tags");
}

void ReceiveQueue::modify(Port& port, Command& command)
{
    ReceiveQueue& queue = named_queue(port, command);
    require(command.get(queue_field::modify_mask) == 0, "only the state of a receive queue can change");
    // A refused change throws before the assignment, so the old state stays. A change to reset
    // restarts the queue even if it was in reset already.
    queue.state_ = requested_state(command, queue.state_);
    if (queue.state_ == QueueState::reset)
        queue.restart();
}

void ReceiveQueue::query(Port& port, Command& command)
{
    const ReceiveQueue& queue = named_queue(port, command);
    queue.context_.reply(command);
    // The kept bytes still hold the state from the create command, which was reset, so the present
    // state has to be written after them.
    command.reply(queue_field::state, static_cast<uint32_t>(queue.state_));
}

bool ReceiveQueue::admit()
{
    // The state is checked first, so a queue that is not ready gives that reason even when its
    // completion queue is full as well.
    if (state_ != QueueState::ready) {
        drop(Drop::queue_not_ready);
        return false;
    }
    // Also where the completion queue may overrun: an entry that is overwritten while it is read is garbage.
    if (!completions_->has_room(CompletionQueue::receive_counter_mask)) {
        drop(Drop::no_completion_room);
        return false;
    }
    return true;
}

void ReceiveQueue::drop(Drop reason)
{
    port_.count_drop(reason);
}

// A frame lies in two pieces, which must end up next to each other in memory. With a head of 100
// bytes and `from` at 42, 58 bytes go to `address` and the tail goes to `address` + 58. With
// `from` at 120, the write starts 20 bytes into the tail. When the tail is refused, the head's
// part may already be written.
bool ReceiveQueue::write(const Frame& frame, size_t from, uint32_t key, uint64_t address) const
{
    const auto head = frame.head();
    if (from >= head.size())
        return memory_.scatter(key, address, frame.tail().subspan(from - head.size()));
    return memory_.scatter(key, address, head.subspan(from)) &&
           memory_.scatter(key, address + (head.size() - from), frame.tail());
}

void ReceiveQueue::complete(const Packet& packet, Completion& completion)
{
    completion.checksum_bits =
        (packet.integrity.ipv4_good ? ipv4_good_bit : 0) | (packet.integrity.udp_good ? udp_good_bit : 0);
    completion.user_index = user_index_;
    completion.timestamp = port_.now().timestamp(timestamp_format_);
    completion.tag = packet.flow_tag;
    port_.complete(*completions_, CompletionOpcode::received, completion);
}

void ReceiveQueue::fail(WorkError error, Completion& completion)
{
    drop(Drop::key_violation);
    completion.user_index = user_index_;
    // An error completion carries no time: this field holds the error code instead.
    completion.timestamp = static_cast<uint64_t>(error);
    port_.complete(*completions_, CompletionOpcode::receive_error, completion);
}

} // namespace nibx
