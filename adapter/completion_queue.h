// Completion queues: the entries that the adapter writes, and the one signal of an armed queue.
#pragma once

#include "adapter/channel_signal.h"
#include "adapter/command.h"
#include "adapter/object.h"
#include "adapter/resources.h"
#include "platform/event_channel.h"
#include "util/byte_order.h"
#include "util/prefetch.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>

namespace nibx {

enum class CompletionOpcode : uint8_t { sent = 0x0, received = 0x2, send_error = 0xD, receive_error = 0xE };

/// Why a work entry failed.
enum class WorkError : uint8_t { length = 1, operation, protection, flushed };

struct Completion {
    uint8_t reserved0[8]{};
    kestrova::be32 placement_sequence{0};
    uint8_t reserved1[16]{};
    /// Bit 1: the IPv4 header checksum is good; bit 2: the UDP checksum is.
    uint8_t checksum_bits = 0;
    uint8_t reserved2[3]{};
    kestrova::be32 user_index{0};
    uint8_t reserved3[8]{};
    kestrova::be32 byte_count{0};
    /// An error entry has its WorkError here, so that it is the entry's byte 55.
    kestrova::be64 timestamp{0};
    /// Received: the flow tag. Sent: the work entry's opcode above the queue's number.
    kestrova::be32 tag{0};
    /// Received: the stride's index in its work entry. Sent: the work entry's counter.
    kestrova::be16 counter{0};
    uint8_t reserved4 = 0;
    /// The opcode and the lap. The queue fills it in.
    uint8_t ownership = 0;
};

static_assert(sizeof(Completion) == 64 && offsetof(Completion, timestamp) == 48);

class CompletionQueue final : public Object {
public:
    static constexpr Kind object_kind = Kind::completion_queue;

    /// How much of its consumer counter each side of the library publishes.
    static constexpr uint32_t send_counter_mask = 0xFFFF;
    static constexpr uint32_t receive_counter_mask = 0xFFFFFF;

    /// No more entries than these wait to be published.
    static constexpr size_t max_batch = 128;

    CompletionQueue(Port& port, const Command& command);
    ~CompletionQueue() override;

    /// Whether one more entry fits. Reads the doorbell record only when the room known of is used up.
    bool has_room(uint32_t counter_mask)
    {
        if (known_room_ == 0) {
            const uint32_t unread = (produced_ - doorbell_.read(consumer_word)) & counter_mask;
            const uint32_t room = unread < ring_.count() ? ring_.count() - unread : 0;
            // Reading the record several times a lap also orders the reader's use of a placed packet before
            // the next packet in its position: a direct-placement queue has no other doorbell.
            constexpr uint32_t reads_per_lap = 8;
            known_room_ = std::min(room, ring_.count() / reads_per_lap + 1);
        }
        return known_room_ != 0;
    }

    /// Needs room. The entry stays in the adapter's own memory until publish().
    void push(CompletionOpcode opcode, const Completion& completion)
    {
        kestrova::prefetch<kestrova::Intent::write>(ring_.entry(produced_), sizeof(Completion));

        // Member by member: a wide copy of what was just stored in pieces would have to wait until every
        // store before it, the whole packet included, has reached the cache.
        Completion& written = batch_[unpublished_++];
        written.placement_sequence = completion.placement_sequence;
        written.checksum_bits = completion.checksum_bits;
        written.user_index = completion.user_index;
        written.byte_count = completion.byte_count;
        written.timestamp = completion.timestamp;
        written.tag = completion.tag;
        written.counter = completion.counter;
        written.ownership =
            static_cast<uint8_t>(static_cast<uint8_t>(opcode) << 4 | ((produced_ & ring_.count()) != 0));
        ++produced_;
        --known_room_;
        if (unpublished_ == batch_.size())
            publish();
    }

    /// Hands over the pushed entries, together with all that the adapter wrote to memory before them. A
    /// reader that polls takes the cache line of the first away from this thread, so that is paid once for a
    /// batch and not for every packet.
    void publish();

    void enable_events() { events_enabled_ = true; }

    /// Starts a wait for the next event, and returns the sequence number that arms the queue for it;
    /// nothing when the channel is broken.
    std::optional<uint32_t> request_event(kestrova::platform::EventChannelHandle channel, void* overlapped);

    void cancel_event();

    /// For a queue with a request: signals if it is armed and has something new, and says whether it did.
    bool deliver_event();

private:
    static constexpr size_t consumer_word = 0;
    static constexpr size_t arm_word = 1;

    Port& port_;
    Ref<DoorbellPage> doorbell_page_;
    QueueRing ring_;
    DoorbellRecord doorbell_;
    uint32_t produced_ = 0;
    uint32_t known_room_ = 0;
    std::array<Completion, max_batch> batch_{};
    uint32_t unpublished_ = 0;

    bool events_enabled_ = false;
    kestrova::platform::EventChannelHandle channel_ = kestrova::platform::invalid_event_channel;
    std::shared_ptr<ChannelSignal> event_source_;
    uint32_t arm_sequence_ = 0;
};

} // namespace nibx
