#include "adapter/completion_queue.h"

#include "adapter/port.h"
#include "util/prefetch.h"

#include <atomic>
#include <cstring>

namespace nibx {
namespace {

namespace create_cq {
constexpr Field entry_size{.byte = 16, .high = 23, .low = 21};
constexpr Field collapsed{.byte = 16, .high = 20, .low = 20};
constexpr Field compressed{.byte = 16, .high = 14, .low = 14};
constexpr Field doorbell_memory{.byte = 20};
constexpr Field log_size{.byte = 28, .high = 28, .low = 24};
constexpr Field doorbell_page{.byte = 28, .high = 23, .low = 0};
constexpr Field event_queue{.byte = 36};
constexpr Field64 doorbell_offset{.byte = 72};
constexpr Field64 ring_offset{.byte = 80};
constexpr Field ring_memory{.byte = 88};
} // namespace create_cq

constexpr uint32_t log_entry_size = 6;
constexpr uint32_t max_log_size = 22;

/// The arm word holds a sequence number in bits 29:28 and a consumer counter in bits 23:0.
constexpr uint32_t sequence_mask = 3;
constexpr uint32_t armed_counter_mask = 0xFFFFFF;

constexpr uint32_t sequence_of(uint32_t arm_word)
{
    return arm_word >> 28 & sequence_mask;
}

} // namespace

// Moderation is accepted and not applied: an event costs the host too little to be worth a delay.
CompletionQueue::CompletionQueue(Port& port, const Command& command)
    : Object{object_kind},
      port_{port},
      doorbell_page_{port.objects().hold<DoorbellPage>(command.get(create_cq::doorbell_page))},
      ring_{port, command.get(create_cq::ring_memory), command.get(create_cq::ring_offset),
            command.get(create_cq::log_size), log_entry_size},
      doorbell_{port, command.get(create_cq::doorbell_memory), command.get(create_cq::doorbell_offset)}
{
    require(command.get(create_cq::log_size) <= max_log_size, Status::limit_exceeded,
            "the completion queue is too large");
    require(command.get(create_cq::event_queue) == event_queue_number, Status::bad_resource,
            "no such event queue");
    require(command.get(create_cq::entry_size) == 0 && command.get(create_cq::collapsed) == 0 &&
                command.get(create_cq::compressed) == 0,
            "only plain 64-byte completion entries are written");
}

CompletionQueue::~CompletionQueue()
{
    port_.unwatch(*this);
}

void CompletionQueue::publish()
{
    constexpr size_t ownership_byte = offsetof(Completion, ownership);
    const uint32_t first = produced_ - unpublished_;
    // Once more, for the lines that a polling reader has taken back since their push.
    for (uint32_t i = 0; i < unpublished_; ++i)
        kestrova::prefetch<kestrova::Intent::write>(ring_.entry(first + i), sizeof(Completion));

    // The newest first: a reader that finds the oldest finds them all, and does not chase this thread.
    while (unpublished_ != 0) {
        const Completion& completion = batch_[--unpublished_];
        uint8_t* const entry = ring_.entry(first + unpublished_);
        std::memcpy(entry, &completion, ownership_byte);
        std::atomic_ref{entry[ownership_byte]}.store(completion.ownership, std::memory_order_release);
    }
}

std::optional<uint32_t> CompletionQueue::request_event(kestrova::platform::EventChannelHandle channel,
                                                       void* overlapped)
{
    require(events_enabled_, Status::bad_state, "the queue's events are not enabled");
    if (event_source_ == nullptr) {
        event_source_ = ChannelSignal::of(channel);
        if (event_source_ == nullptr)
            return std::nullopt;
        channel_ = channel;
    }
    require(channel == channel_, "the queue signals another channel");

    // Unlike the one in the doorbell record, so that an arm word from before is not taken for the new one.
    arm_sequence_ = (sequence_of(doorbell_.read(arm_word)) + 1) & sequence_mask;
    port_.watch(*this);
    if (!event_source_->request(overlapped))
        return std::nullopt;
    return arm_sequence_;
}

void CompletionQueue::cancel_event()
{
    port_.unwatch(*this);
    if (event_source_ != nullptr)
        event_source_->cancel();
}

bool CompletionQueue::deliver_event()
{
    const uint32_t armed = doorbell_.read(arm_word);
    if (sequence_of(armed) != arm_sequence_ || ((produced_ - armed) & armed_counter_mask) == 0)
        return false;
    event_source_->signal();
    return true;
}

} // namespace nibx
