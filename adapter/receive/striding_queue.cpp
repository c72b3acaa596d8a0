/*
 * Fills the strides of posted buffers in order, one frame to a stride. accept gets a buffer from
 * the ring through fetch and keeps it in buffer_ until its last stride is used; only then does
 * finished_entries_ move on to the next ring entry. Dropped and failed frames leave next_stride_
 * alone, so the next frame gets the same stride.
 */
#include "adapter/receive/striding_queue.h"

namespace nibx {
namespace {

namespace striding_field {
/// Both count from the smallest value.
constexpr Field log_stride_count{.byte = 116, .high = 11, .low = 8};
constexpr Field log_stride_size{.byte = 116, .high = 2, .low = 0};
constexpr Field shifts_by_two_bytes{.byte = 116, .high = 7, .low = 7};
} // namespace striding_field

namespace work_entry {
constexpr Field size{.byte = 16};
constexpr Field key{.byte = 20};
constexpr Field64 address{.byte = 24};
constexpr uint32_t log_size = 5;
} // namespace work_entry

constexpr uint32_t cyclic_striding = 3;
constexpr uint32_t min_stride_size = 64;
constexpr uint32_t min_stride_count = 512;
constexpr uint32_t max_stride_count = 65536;
constexpr size_t producer_word = 0;
/// Of the producer counter in the doorbell record.
constexpr uint32_t counter_bits = 16;

// Called from the constructor's initializer list, so that the ring's settings are checked before
// QueueRing computes a size from them.
QueueRing checked_ring(Port& port, const Command& command)
{
    require(command.get(queue_field::ring_type) == cyclic_striding, "a receive ring is cyclic and striding");
    require(command.get(queue_field::user_memory_valid) == queue_field::user_memory_valid.max(),
            "a receive ring lies in user memory");
    const uint32_t log_count = command.get(queue_field::log_entry_count);
    const uint32_t log_entry_size = command.get(queue_field::log_entry_size);
    // At most 32768 entries. With 65536, a full ring and an empty one would give the same 16-bit
    // difference in fetch.
    require(log_count < counter_bits, Status::limit_exceeded, "the receive ring has too many entries");
    require(log_entry_size >= work_entry::log_size, "the entries of the receive ring are too small");

    return {port, command.get(queue_field::ring_memory), command.get(queue_field::ring_offset), log_count,
            log_entry_size};
}

} // namespace

// The two logarithms are added to the smallest values: a stride size field of 5 gives 64 << 5 =
// 2048 bytes, and a stride count field of 2 gives 512 << 2 = 2048 strides.
StridingQueue::StridingQueue(Port& port, const Command& command)
    : ReceiveQueue{port, command},
      ring_{checked_ring(port, command)},
      doorbell_{port, command.get(queue_field::doorbell_memory), command.get(queue_field::doorbell_offset)},
      stride_size_{min_stride_size << command.get(striding_field::log_stride_size)},
      strides_per_entry_{min_stride_count << command.get(striding_field::log_stride_count)}
{
    // Up to this limit the stride's index, at most 65535, fits the 16-bit counter of a completion.
    require(strides_per_entry_ <= max_stride_count, Status::limit_exceeded,
            "too many strides in a work entry");
    require(command.get(striding_field::shifts_by_two_bytes) == 0, "a frame starts where its stride does");
}

void StridingQueue::accept(Packet& packet)
{
    const Frame& frame = packet.frame;
    if (frame.size() > stride_size_)
        return drop(Drop::too_long);
    // The doorbell record and the ring are read only when no buffer is in use, not for every
    // frame.
    if (!buffer_)
        buffer_ = fetch();
    if (!buffer_)
        return drop(Drop::no_posted_entry);
    if (!admit())
        return;

    // An error takes no stride, since the reader counts strides by the entries that carry a frame.
    Completion completion{.counter = static_cast<uint16_t>(next_stride_)};
    // At most 65535 * 8192, so 32 bits are enough.
    const uint32_t offset = next_stride_ * stride_size_;
    // The whole stride must fit, even for a short frame. With 2048-byte strides and a buffer of
    // 5000 bytes, stride 1 ends at 4096 and passes, but stride 2 would end at 6144 and fails.
    if (offset + stride_size_ > buffer_->size)
        return fail(WorkError::length, completion);
    if (!write(frame, 0, buffer_->key, buffer_->address + offset))
        return fail(WorkError::protection, completion);
    completion.byte_count = static_cast<uint32_t>(frame.size());
    complete(packet, completion);

    // The completion took its counter before this step, so it names the stride that holds the
    // frame.
    if (++next_stride_ == strides_per_entry_) {
        next_stride_ = 0;
        ++finished_entries_;
        buffer_.reset();
    }
}

// With the count back at 0, fetch starts again at the first ring entry and measures the producer
// counter from 0.
void StridingQueue::restart()
{
    finished_entries_ = 0;
    buffer_.reset();
    next_stride_ = 0;
}

std::optional<StridingQueue::Buffer> StridingQueue::fetch() const
{
    // The cast keeps the difference right when the 16-bit producer counter wraps: a producer at 2
    // with 65534 finished entries means 4 posted ones.
    const auto posted = static_cast<uint16_t>(doorbell_.read(producer_word) - finished_entries_);
    // More entries than the ring holds cannot be a true count, so it is treated as nothing posted.
    if (posted == 0 || posted > ring_.count())
        return std::nullopt;

    // The entry may be read only after the doorbell record, whose read makes visible what the
    // library wrote before it moved the counter.
    const std::span<const uint8_t> entry{ring_.entry(finished_entries_), size_t{1} << work_entry::log_size};
    return Buffer{.address = get_field(entry, work_entry::address),
                  .key = get_field(entry, work_entry::key),
                  .size = get_field(entry, work_entry::size)};
}

} // namespace nibx
