// The transport interface for receiving: the name by which rules forward to a receive queue.
#pragma once

#include "adapter/command.h"
#include "adapter/object.h"
#include "adapter/receive/receive_queue.h"
#include "adapter/resources.h"

namespace nibx {

class Tir final : public Object {
public:
    static constexpr Kind object_kind = Kind::tir;
    static constexpr size_t command_size = KeptContext::command_size;

    Tir(Port& port, const Command& command);

    static void query(Port& port, Command& command);

    ReceiveQueue& queue() const { return *queue_; }

private:
    Ref<ReceiveQueue> queue_;
    Ref<TransportDomain> domain_;
    KeptContext context_;
};

} // namespace nibx
