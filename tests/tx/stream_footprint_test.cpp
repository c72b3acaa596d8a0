// What a transmit stream's memory comes to, and whether a host can give it.
#include "tx/stream_footprint.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

constexpr uint64_t most = UINT64_MAX;

TEST(StreamFootprint, AddsHeaderStridesPayloadsAndChunks)
{
    const struct {
        const char* name;
        StreamShape shape;
        StreamFootprint footprint;
    } cases[] = {
        // 1080p60 as the examples send it: ten frames of 4320 packets in chunks of 32, with a 20-byte
        // application header in a stride of 64 and payloads of 1200 bytes.
        {"OneVideoPath",
         {.packet_slots = 43200,
          .chunks = 1350,
          .paths = 1,
          .header_bytes_per_slot = 64,
          .own_area = 52704000,
          .chunk_record = 200,
          .sizes_per_slot = 1},
         {.header_strides = 2764800,
          .own_area = 52704000,
          .chunks = 1738800,
          .total = 57207600,
          .mapped = 57207600}},
        // The duplicate has a ring, queues and a gather pair of its own, one with a VLAN tag and two cache
        // lines. The queues map more than they touch, and a thread maps its whole stack.
        {"TwoPaths",
         {.packet_slots = 43200,
          .chunks = 1350,
          .paths = 2,
          .header_bytes_per_slot = 192,
          .own_area = 52704000,
          .chunk_record = 200,
          .sizes_per_slot = 1,
          .path_queues = {.resident = 4000000, .mapped = 36000000},
          .running = {.resident = 3000000, .mapped = 11000000}},
         {.header_strides = 8294400,
          .own_area = 52704000,
          .chunks = 3121200,
          .queues_and_running = 11000000,
          .total = 75119600,
          .mapped = 147119600}},
        // The same at 240,000 frames a second: 30,001 frames.
        {"VideoAt240000FramesASecond",
         {.packet_slots = 129604320,
          .chunks = 4050135,
          .paths = 1,
          .header_bytes_per_slot = 64,
          .own_area = 158117270400,
          .chunk_record = 200,
          .sizes_per_slot = 1},
         {.header_strides = 8294676480,
          .own_area = 158117270400,
          .chunks = 5216573880,
          .total = 171628520760,
          .mapped = 171628520760}},
        // Payloads in the application's memory, and sizes with each commit.
        {"NoOwnArea",
         {.packet_slots = 8,
          .chunks = 2,
          .paths = 1,
          .header_bytes_per_slot = 64,
          .chunk_record = 100,
          .sizes_per_slot = 1},
         {.header_strides = 512, .own_area = 0, .chunks = 472, .total = 984, .mapped = 984}},
        {"NothingIsNothing", {.paths = 1}, {}},
        {"SlotsBeyondCounting",
         {.packet_slots = most, .chunks = 1, .paths = 1, .header_bytes_per_slot = 64},
         {.header_strides = most, .own_area = 0, .chunks = most, .total = most, .mapped = most}},
        {"QueuesBeyondCounting",
         {.packet_slots = 1, .paths = 2, .path_queues = {.resident = most / 2 + 1, .mapped = most}},
         {.chunks = 64, .queues_and_running = most, .total = most, .mapped = most}},
        {"AnOwnAreaBeyondCounting",
         {.packet_slots = 1, .chunks = 1, .paths = 1, .header_bytes_per_slot = 64, .own_area = most},
         {.header_strides = 64, .own_area = most, .chunks = 32, .total = most, .mapped = most}},
        {"ChunksBeyondCounting",
         {.packet_slots = 1, .chunks = most, .paths = 1, .header_bytes_per_slot = 64, .chunk_record = 2},
         {.header_strides = 64, .own_area = 0, .chunks = most, .total = most, .mapped = most}},
    };
    for (const auto& [name, shape, expected] : cases) {
        SCOPED_TRACE(name);
        const StreamFootprint footprint = stream_footprint(shape);
        EXPECT_EQ(footprint.header_strides, expected.header_strides);
        EXPECT_EQ(footprint.own_area, expected.own_area);
        EXPECT_EQ(footprint.chunks, expected.chunks);
        EXPECT_EQ(footprint.queues_and_running, expected.queues_and_running);
        EXPECT_EQ(footprint.total, expected.total);
        EXPECT_EQ(footprint.mapped, expected.mapped);
    }
}

TEST(StreamFootprint, AStreamFitsWhatTheHostCanGiveItsLargePagesIncludedAndWhatItMapsTheAddressSpace)
{
    const struct {
        platform::MemoryNeed need;
        platform::AvailableMemory host;
        bool holds;
    } cases[] = {
        {{1000, 1000}, {.known = true, .bytes = 1000}, true},
        {{1001, 1001}, {.known = true, .bytes = 1000}, false},
        {{1500, 1500}, {.known = true, .bytes = 1000, .large_page_bytes = 500}, true},
        {{1501, 1501}, {.known = true, .bytes = 1000, .large_page_bytes = 500}, false},
        {{most, most}, {.known = true, .bytes = most, .large_page_bytes = most}, true},
        {{0, 0}, {.known = true}, true},
        // What is mapped and never touched takes only address space.
        {{1000, 9000}, {.known = true, .bytes = 1000, .address_space = 9000}, true},
        {{1000, 9001}, {.known = true, .bytes = 1000, .address_space = 9000}, false},
        {{1000, most}, {.known = true, .bytes = 1000}, true},
        {{1001, 1001}, {.known = true, .bytes = 1000, .address_space = most}, false},
        // A host that does not tell is not held against a stream, but a limit of address space is.
        {{most, most}, {}, true},
        {{1, 1001}, {.address_space = 1000}, false},
    };
    for (const auto& [need, host, holds] : cases) {
        SCOPED_TRACE(testing::Message() << need.resident << " " << need.mapped);
        EXPECT_EQ(platform::host_can_hold(need, host), holds);
    }
}

} // namespace
} // namespace kestrova
