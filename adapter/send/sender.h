// The sending side of a port: its ready queues, and the batch of frames that they fill.
#pragma once

#include "adapter/wire.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nibx {

class Port;
class SendQueue;

class Sender {
public:
    /// The longest IPv4 packet behind a tagged Ethernet header.
    static constexpr size_t max_frame_size = 18 + 65535;

    explicit Sender(Port& port);

    void add(SendQueue& queue) { queues_.push_back(&queue); }
    void remove(SendQueue& queue) { std::erase(queues_, &queue); }

    /// Lets every queue send what is due. True when any did something.
    bool turn();

    /// When the next turn of any queue is due, on the free-running clock.
    std::optional<uint64_t> next_due() const;

    /// Room to build the next frame in. It is sent once it is given to commit().
    std::span<uint8_t> reserve(size_t size);
    void commit(std::span<const uint8_t> frame, bool checksums_trusted);

    /// Puts the committed frames on the wire.
    void flush();

private:
    Port& port_;
    std::vector<SendQueue*> queues_;
    size_t batch_length_;
    std::vector<uint8_t> buffer_;
    size_t buffer_used_ = 0;
    std::array<WireFrame, Wire::max_batch> frames_;
    size_t frame_count_ = 0;
};

} // namespace nibx
