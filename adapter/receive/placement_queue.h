// A receive queue without work entries, which puts each UDP payload where its sequence number says.
#pragma once

#include "adapter/receive/receive_queue.h"
#include "adapter/receive/sequence.h"

#include <cstdint>

namespace nibx {

class PlacementQueue final : public ReceiveQueue {
public:
    PlacementQueue(Port& port, const Command& command);

    void accept(Packet& packet) override;

private:
    void restart() override { running_bytes_ = 0; }

    WireProtocol protocol_;
    uint32_t key_;
    uint32_t stride_size_;
    uint32_t position_mask_;
    /// So many bytes at the start of each payload are left out.
    uint32_t scatter_offset_;
    /// All that was placed, modulo 2^32 - 1. The reader takes a packet's size from the difference.
    uint32_t running_bytes_ = 0;
};

} // namespace nibx
