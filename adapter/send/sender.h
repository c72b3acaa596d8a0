// The sending side of a port: its ready queues, and the batch of frames that they fill.
#pragma once

#include "adapter/wire.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nibx {

class Port;
class SendQueue;

/// How the frames of a turn on a real wire left: one after another, `spacing` apart, the last at `last`.
struct Departures {
    uint64_t last = 0;
    uint64_t frames = 0;
    uint64_t spacing = 0;
};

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

    /// Committed since the turn began.
    size_t frames_in_turn() const { return frames_in_turn_; }

private:
    /// The least time that a system call has lately taken over a frame. A host that got slower raises it
    /// within some thousands of turns.
    class LeastSpacing {
    public:
        void note(uint64_t spacing);
        uint64_t value() const { return std::min(earlier_, present_); }

    private:
        static constexpr uint32_t turns_in_window = 4096;
        uint64_t earlier_ = UINT64_MAX;
        uint64_t present_ = UINT64_MAX;
        uint32_t turns_ = 0;
    };

    /// Of the frames sent since the first system call of this turn began, as of now.
    Departures departures();

    Port& port_;
    std::vector<SendQueue*> queues_;
    size_t batch_length_;
    std::vector<uint8_t> buffer_;
    size_t buffer_used_ = 0;
    std::array<WireFrame, Wire::max_batch> frames_;
    size_t frame_count_ = 0;
    size_t frames_in_turn_ = 0;
    /// On a real wire, when the first system call of this turn began.
    std::optional<uint64_t> first_call_;
    LeastSpacing least_spacing_;
};

} // namespace nibx
