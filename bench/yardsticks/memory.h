// What the processor needs for the bare work. Each round gives nanoseconds for a packet.
#pragma once

#include "platform/memory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrova::bench {

/// A plain loop that writes a 64-byte entry for each packet of a frame.
class EntryLoop {
public:
    EntryLoop();
    double round();

private:
    struct alignas(64) Entry {
        std::array<uint64_t, 8> words;
    };

    std::vector<Entry> entries_;
};

/// A memcpy for each packet, from one ring to another.
class PacketCopy {
public:
    PacketCopy(size_t source_packets, size_t destination_packets);
    double round(uint64_t packets);

private:
    std::vector<uint8_t> source_;
    /// Pages like those that the library receives into.
    size_t destination_size_;
    platform::Pages destination_;
};

} // namespace kestrova::bench
