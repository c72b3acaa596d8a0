// What both kinds of receive queue share: their states, their access to memory and their completions.
#pragma once

#include "adapter/clock.h"
#include "adapter/command.h"
#include "adapter/completion_queue.h"
#include "adapter/drops.h"
#include "adapter/memory_key.h"
#include "adapter/object.h"
#include "adapter/queue_state.h"
#include "adapter/receive/kept_context.h"
#include "adapter/steering/packet.h"

#include <cstdint>

namespace nibx {

class ReceiveQueue : public Object, public Destination {
public:
    static constexpr Kind object_kind = Kind::receive_queue;
    static constexpr size_t command_size = KeptContext::command_size;

    static void modify(Port& port, Command& command);
    static void query(Port& port, Command& command);

protected:
    ReceiveQueue(Port& port, const Command& command);

    /// Forgets the queue's progress, as it goes back to the reset state.
    virtual void restart() = 0;

    const DomainMemory& memory() const { return memory_; }

    /// Whether the queue is ready and can complete one more packet. If not, the packet counts as dropped.
    bool admit();
    void drop(Drop reason);

    /// Writes the frame from its byte `from` on. False on a violation of the key.
    [[nodiscard]] bool write(const Frame& frame, size_t from, uint32_t key, uint64_t address) const;

    /// Each of these two ends an admitted packet. `completion` has the fields of the queue's own kind.
    void complete(const Packet& packet, Completion& completion);
    void fail(WorkError error, Completion& completion);

private:
    Port& port_;
    Ref<CompletionQueue> completions_;
    DomainMemory memory_;
    QueueState state_ = QueueState::reset;
    TimestampFormat timestamp_format_;
    uint32_t user_index_;
    KeptContext context_;
};

} // namespace nibx
