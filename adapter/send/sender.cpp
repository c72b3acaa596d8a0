#include "adapter/send/sender.h"

#include "adapter/port.h"
#include "adapter/send/send_queue.h"
#include "util/bits.h"

#include <algorithm>
#include <utility>

namespace nibx {
namespace {

/// Behind a batch of less than this there is room for any frame.
constexpr size_t full_batch_size = 48 * 1024;
constexpr size_t frame_alignment = 64;

} // namespace

// Batches save system calls. Without any, a frame goes at once, so that its wait for memory overlaps the
// next's.
Sender::Sender(Port& port)
    : port_{port},
      batch_length_{port.wire().is_real() ? Wire::max_batch : 1},
      buffer_(full_batch_size + max_frame_size)
{}

bool Sender::turn()
{
    // A real wire takes its time over a batch, and a paced queue cannot make up for the wait with a burst.
    const bool paced_first =
        port_.wire_is_real() && std::any_of(queues_.begin(), queues_.end(), [](SendQueue* queue) {
            return queue->is_paced() && queue->has_work();
        });

    // In the process, what a turn costs is the handing over of its completions.
    const size_t budget = port_.wire_is_real() ? Wire::max_batch : CompletionQueue::max_batch;

    bool progress = false;
    bool awaits_departure = false;
    for (SendQueue* queue : queues_) {
        progress |= queue->work(paced_first && !queue->is_paced() ? 1 : budget);
        awaits_departure |= queue->awaits_departure();
    }
    flush();

    if (awaits_departure) {
        port_.refresh_clock();
        const Departures departed = departures();
        for (SendQueue* queue : queues_) {
            if (queue->awaits_departure())
                queue->note_departure(departed);
        }
    }
    first_call_.reset();
    frames_in_turn_ = 0;
    return progress;
}

// A system call hands its frames to the interface one after another. Where it takes as long over each as the
// receiver's bucket takes to drain one, it has paced them itself, and a queue that took them to come all at
// its end would hold back for nothing. But a call may also have been held up before or after its frames,
// which then came closer together: so they are taken to have come no further apart than the calls have lately
// taken over a frame at the least, and as late as they can have.
Departures Sender::departures()
{
    const uint64_t until = port_.now().free_running_ns;
    const uint64_t frames = std::max<size_t>(frames_in_turn_, 1);
    // A turn whose packets all failed before they became frames made no call, and says nothing of how long
    // one takes.
    if (!first_call_)
        return {.last = until, .frames = frames, .spacing = 0};
    const uint64_t mean = (until - *first_call_) / frames;
    least_spacing_.note(mean);
    return {.last = until, .frames = frames, .spacing = std::min(mean, least_spacing_.value())};
}

void Sender::LeastSpacing::note(uint64_t spacing)
{
    present_ = std::min(present_, spacing);
    if (++turns_ == turns_in_window) {
        earlier_ = std::exchange(present_, UINT64_MAX);
        turns_ = 0;
    }
}

std::optional<uint64_t> Sender::next_due() const
{
    std::optional<uint64_t> earliest;
    for (const SendQueue* queue : queues_) {
        if (const std::optional<uint64_t> due = queue->next_due())
            earliest = std::min(*due, earliest.value_or(*due));
    }
    return earliest;
}

std::span<uint8_t> Sender::reserve(size_t size)
{
    return std::span{buffer_}.subspan(buffer_used_, size);
}

void Sender::commit(std::span<const uint8_t> frame, bool checksums_trusted)
{
    frames_[frame_count_++] = {frame, checksums_trusted};
    ++frames_in_turn_;
    buffer_used_ += kestrova::align_up(frame.size(), frame_alignment);
    if (frame_count_ == batch_length_ || buffer_used_ >= full_batch_size)
        flush();
}

void Sender::flush()
{
    if (frame_count_ != 0 && port_.wire_is_real() && !first_call_) {
        port_.refresh_clock();
        first_call_ = port_.now().free_running_ns;
    }
    if (frame_count_ != 0)
        port_.transmit({frames_.data(), frame_count_});
    frame_count_ = 0;
    buffer_used_ = 0;
}

} // namespace nibx
