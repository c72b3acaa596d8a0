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
         {.header_strides = 2764800, .own_area = 52704000, .chunks = 1738800, .total = 57207600}},
        // The duplicate has a ring and a gather pair of its own, one with a VLAN tag and two cache lines.
        {"TwoPaths",
         {.packet_slots = 43200,
          .chunks = 1350,
          .paths = 2,
          .header_bytes_per_slot = 192,
          .own_area = 52704000,
          .chunk_record = 200,
          .sizes_per_slot = 1},
         {.header_strides = 8294400, .own_area = 52704000, .chunks = 3121200, .total = 64119600}},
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
          .total = 171628520760}},
        // Payloads in the application's memory, and sizes with each commit.
        {"NoOwnArea",
         {.packet_slots = 8,
          .chunks = 2,
          .paths = 1,
          .header_bytes_per_slot = 64,
          .chunk_record = 100,
          .sizes_per_slot = 1},
         {.header_strides = 512, .own_area = 0, .chunks = 472, .total = 984}},
        {"NothingIsNothing", {.paths = 1}, {}},
        {"SlotsBeyondCounting",
         {.packet_slots = most, .chunks = 1, .paths = 1, .header_bytes_per_slot = 64},
         {.header_strides = most, .own_area = 0, .chunks = most, .total = most}},
        {"AnOwnAreaBeyondCounting",
         {.packet_slots = 1, .chunks = 1, .paths = 1, .header_bytes_per_slot = 64, .own_area = most},
         {.header_strides = 64, .own_area = most, .chunks = 32, .total = most}},
        {"ChunksBeyondCounting",
         {.packet_slots = 1, .chunks = most, .paths = 1, .header_bytes_per_slot = 64, .chunk_record = 2},
         {.header_strides = 64, .own_area = 0, .chunks = most, .total = most}},
    };
    for (const auto& [name, shape, expected] : cases) {
        SCOPED_TRACE(name);
        const StreamFootprint footprint = stream_footprint(shape);
        EXPECT_EQ(footprint.header_strides, expected.header_strides);
        EXPECT_EQ(footprint.own_area, expected.own_area);
        EXPECT_EQ(footprint.chunks, expected.chunks);
        EXPECT_EQ(footprint.total, expected.total);
    }
}

TEST(StreamFootprint, AStreamFitsWhatTheHostCanGiveItsLargePagesIncluded)
{
    const struct {
        uint64_t bytes;
        platform::AvailableMemory host;
        bool holds;
    } cases[] = {
        {1000, {.known = true, .bytes = 1000}, true},
        {1001, {.known = true, .bytes = 1000}, false},
        {1500, {.known = true, .bytes = 1000, .large_page_bytes = 500}, true},
        {1501, {.known = true, .bytes = 1000, .large_page_bytes = 500}, false},
        {most, {.known = true, .bytes = most, .large_page_bytes = most}, true},
        {0, {.known = true}, true},
        // A host that does not tell is not held against a stream.
        {most, {}, true},
    };
    for (const auto& [bytes, host, holds] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(platform::host_can_hold(bytes, host), holds);
    }
}

} // namespace
} // namespace kestrova
