/*
 * Places each UDP payload at an address computed from its sequence number, so no work entry is
 * read and packets may come in any order. The constructor refuses settings that accept could not
 * work with. For each packet, accept checks the contents first, then asks admit for the queue's
 * state and completion room, and ends in complete or fail.
 */
#include "adapter/receive/placement_queue.h"

namespace nibx {
namespace {

namespace placement_field {
constexpr Field wire_protocol{.byte = 52, .high = 31, .low = 24};
constexpr Field stride_size{.byte = 56, .high = 31, .low = 16};
constexpr Field key{.byte = 60};
constexpr Field scatter_offset{.byte = 64, .high = 15, .low = 8};
constexpr Field log_stride_count{.byte = 64, .high = 4, .low = 0};
} // namespace placement_field

constexpr uint64_t running_bytes_modulus = UINT32_MAX;

} // namespace

PlacementQueue::PlacementQueue(Port& port, const Command& command)
    : ReceiveQueue{port, command},
      protocol_{static_cast<WireProtocol>(command.get(placement_field::wire_protocol))},
      key_{command.get(placement_field::key)},
      stride_size_{command.get(placement_field::stride_size)},
      position_mask_{(1u << command.get(placement_field::log_stride_count)) - 1},
      scatter_offset_{command.get(placement_field::scatter_offset)}
{
    require(protocol_ == WireProtocol::rtp || protocol_ == WireProtocol::rtp_extended ||
                protocol_ == WireProtocol::ecpri,
            "unknown wire protocol");
    require(command.get(queue_field::ring_type) == 0, "a direct-placement queue has no ring");
    require(stride_size_ != 0, "a stride has no bytes");
    require(memory().find(key_) != nullptr, Status::bad_resource,
            "the queue's domain has no such memory key");
}

void PlacementQueue::accept(Packet& packet)
{
    // The sequence of a damaged packet may be wrong too, and placing it could destroy a good one.
    const Frame& frame = packet.frame;
    if (packet.integrity.damaged || frame.headers().udp == 0)
        return drop(Drop::malformed);

    const size_t payload = frame.headers().udp + header::udp_size;
    const size_t first_byte = payload + scatter_offset_;
    const auto sequence = placement_sequence(protocol_, frame, payload);
    // A first byte right at the end of the frame passes and gives a packet of zero bytes.
    if (!sequence || first_byte > frame.size())
        return drop(Drop::malformed);
    const size_t size = frame.size() - first_byte;
    if (size > stride_size_)
        return drop(Drop::too_long);
    if (!admit())
        return;

    Completion completion{.placement_sequence = *sequence};
    // The queue keeps only the key's number, so the key is looked up again for each packet, and a
    // missing one ends in a protection error.
    const MemoryKey* const key = memory().find(key_);
    // The low bits of the sequence choose the stride. With 1024 strides of 2048 bytes, sequence
    // 1030 goes to stride 6, at offset 12288.
    const uint64_t offset = uint64_t{*sequence & position_mask_} * stride_size_;
    if (key == nullptr || !write(frame, first_byte, key_, key->start() + offset))
        return fail(WorkError::protection, completion);
    // The sum is taken in 64 bits so that it cannot wrap before the modulus: 4294967290 plus 10
    // bytes gives 5. A failed write has returned earlier and leaves the count alone.
    running_bytes_ = static_cast<uint32_t>((uint64_t{running_bytes_} + size) % running_bytes_modulus);
    completion.byte_count = running_bytes_;
    complete(packet, completion);
}

} // namespace nibx
