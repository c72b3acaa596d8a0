#include "bench/yardsticks/memory.h"

#include "bench/harness/measure.h"
#include "bench/streams/packet.h"

#include <cstring>

namespace kestrova::bench {
namespace {

/// The compiler must take it that the memory is read here, and that the value is changed.
template <typename T>
T hidden_from_optimiser(T value)
{
    asm volatile("" : "+r"(value) : : "memory");
    return value;
}

} // namespace

EntryLoop::EntryLoop() : entries_(packets_per_frame) {}

double EntryLoop::round()
{
    constexpr size_t frames = 100;
    Meter meter;
    meter.measure([&] {
        for (size_t frame = 0; frame < frames; ++frame) {
            Entry* const entries = hidden_from_optimiser(entries_.data());
            for (uint64_t i = 0; i < packets_per_frame; ++i)
                entries[i].words = {i, frame, 0, 0, header_size, i * 64, payload_size, i * payload_size};
        }
    });
    return meter.ns_for_each_of(frames * packets_per_frame);
}

PacketCopy::PacketCopy(size_t source_packets, size_t destination_packets)
    : source_(source_packets * packet_stride, 1),
      destination_size_{destination_packets * packet_stride},
      destination_{platform::allocate_pages(destination_size_)}
{
    require(destination_ != nullptr, "no memory");
}

double PacketCopy::round(uint64_t packets)
{
    // For a known size the compiler would put in its own copy, which is slower than the C library's.
    const size_t size = hidden_from_optimiser(packet_size);
    Meter meter;
    meter.measure([&] {
        size_t from = 0;
        size_t to = 0;
        for (uint64_t packet = 0; packet < packets; ++packet) {
            std::memcpy(&destination_[to], &source_[from], size);
            from = from + packet_stride == source_.size() ? 0 : from + packet_stride;
            to = to + packet_stride == destination_size_ ? 0 : to + packet_stride;
        }
    });
    require(destination_[0] == source_.front(), "nothing was copied");
    return meter.ns_for_each_of(packets);
}

} // namespace kestrova::bench
