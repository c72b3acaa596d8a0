// A receive queue whose work entries each name a buffer of equal strides, filled in order, one frame each.
#pragma once

#include "adapter/receive/receive_queue.h"
#include "adapter/resources.h"

#include <cstdint>
#include <optional>

namespace nibx {

class StridingQueue final : public ReceiveQueue {
public:
    StridingQueue(Port& port, const Command& command);

    void accept(Packet& packet) override;

private:
    struct Buffer {
        uint64_t address;
        uint32_t key;
        uint32_t size;
    };

    void restart() override;

    /// The buffer of the next work entry, if that has been posted.
    std::optional<Buffer> fetch() const;

    QueueRing ring_;
    DoorbellRecord doorbell_;
    uint32_t stride_size_;
    uint32_t strides_per_entry_;

    uint32_t finished_entries_ = 0;
    std::optional<Buffer> buffer_;
    uint32_t next_stride_ = 0;
};

} // namespace nibx
