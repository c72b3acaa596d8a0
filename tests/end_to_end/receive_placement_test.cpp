// Streams whose packets lie where their sequence numbers say, in whatever order they come.
#include "rig/input_stream.h"
#include "rig/rig.h"

namespace kestrova::test {
namespace {

constexpr uint64_t by_sequence = KVX_IN_BUFFER_ATTER_STREAM_RTP_SEQN_PLACEMENT_ORDER;
constexpr uint64_t by_extended_sequence = KVX_IN_BUFFER_ATTER_STREAM_RTP_EXT_SEQN_PLACEMENT_ORDER;

const sockaddr_in peer = socket_address("127.0.0.9", 7000);
const sockaddr_in group = socket_address("239.1.2.3", 5004);

struct ExpectedChunk {
    uint32_t first_sequence;
    uint32_t count;
    uint32_t end_flags = 0;
};

class ReceivePlacement : public testing::Test {
protected:
    /// The size differs between neighbours, so per-packet info in the wrong order shows.
    static Bytes packet(uint32_t sequence) { return rtp_packet(sequence, 100 + sequence % 16); }

    void arrive(const std::vector<uint32_t>& sequences)
    {
        for (const uint32_t sequence : sequences)
            rig_.adapter.inject(udp_frame(peer, group, packet(sequence)));
    }

    /// All but the last chunk must end by themselves: their call has a minimum that never comes, and no
    /// timeout.
    static void expect_chunks(InputStream& stream, const std::vector<ExpectedChunk>& runs)
    {
        for (const ExpectedChunk& run : runs) {
            const InputChunk chunk = stream.next_chunk(&run == &runs.back() ? 0 : 1000, 1000);
            ASSERT_EQ(std::tuple(chunk.status, chunk.first_sequence, chunk.packet_count, chunk.end_flags),
                      std::tuple(0u, run.first_sequence, run.count, run.end_flags));
            for (uint32_t i = 0; i < run.count; ++i)
                EXPECT_EQ(stream.packet(chunk, i), packet(run.first_sequence + i)) << i;
        }
        EXPECT_EQ(stream.next_chunk().packet_count, 0u);
    }

    Rig rig_;
};

TEST_F(ReceivePlacement, MakesChunksOfNeighbours)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> arrivals;
        std::vector<ExpectedChunk> runs;
    };
    const Case cases[] = {
        {"reordered", {5, 4, 6, 3, 7}, {{3, 5}}},
        {"late", {1, 2, 4, 5, 3, 9}, {{1, 2}, {3, 3}, {9, 1}}},
        {"duplicated", {1, 2, 2, 3}, {{1, 2}, {2, 2}}},
        {"lost", {1, 2, 4}, {{1, 2}, {4, 1}}},
        {"end of the buffer", {62, 63, 64, 65}, {{62, 2, 1}, {64, 2}}},
        {"start at the last position", {63, 64}, {{63, 1, 1}, {64, 1}}},
        {"late across the end", {64, 63, 62}, {{64, 1}, {62, 2, 1}}},
        {"wrap of the sequence number", {65534, 65535, 0, 1}, {{65534, 2, 1}, {0, 2}}},
    };
    for (const Family family : {Family::legacy, Family::versioned}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            InputStream stream{{.family = family,
                                .memory = InputMemory::application,
                                .elements = 50,
                                .header_size = family == Family::legacy ? uint16_t{0} : uint16_t{20},
                                .attr_flags = by_sequence}};
            ASSERT_EQ(stream.attach(flow_to(group)), 0u);
            arrive(c.arrivals);
            expect_chunks(stream, c.runs);
        }
    }
}

TEST_F(ReceivePlacement, OrdersTheInfoOfAChunkThatFillsTheBufferFromTheMiddle)
{
    InputStream stream{{.elements = 8, .attr_flags = by_sequence}};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);
    arrive({5, 4, 3, 6, 2, 1, 0, 7});
    expect_chunks(stream, {{0, 8, 1}});
}

TEST_F(ReceivePlacement, TheExtendedNumberReachesStridesBeyondSixteenBits)
{
    InputStream stream{{.elements = 131'072, .header_size = 20, .attr_flags = by_extended_sequence}};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);
    arrive({65535, 65536, 0xFFFF'FFFE, 0xFFFF'FFFF, 0});
    expect_chunks(stream, {{65535, 2}, {0xFFFF'FFFE, 2, 1}, {0, 1}});

    arrive({131'072, 201'072});
    const auto* const start = static_cast<uint8_t*>(stream.next_chunk().payload_ptr);
    EXPECT_EQ(stream.next_chunk().payload_ptr, start + 70'000 * 200);
}

TEST_F(ReceivePlacement, DropsDamagedAndOversizedPacketsWithoutHarmToTheirStrides)
{
    InputStream stream{{.memory = InputMemory::application, .elements = 64, .attr_flags = by_sequence}};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);
    arrive({62, 63});
    Bytes damaged = udp_frame(peer, group, packet(62));
    damaged.back() ^= 1;
    rig_.adapter.inject(damaged);
    rig_.adapter.inject(udp_frame(peer, group, rtp_packet(63, 201)));
    rig_.adapter.inject(udp_frame(peer, group, Bytes(3, 0x80)));
    arrive({64});
    expect_chunks(stream, {{62, 2, 1}, {64, 1}});
}

TEST_F(ReceivePlacement, GoesOnAfterNobodyPolled)
{
    InputStream stream{{.memory = InputMemory::application, .elements = 64, .attr_flags = by_sequence}};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);
    for (uint32_t sequence = 0; sequence < 200; ++sequence)
        arrive({sequence});
    expect_chunks(stream, {{0, 64, 1}});
    arrive({200, 201});
    expect_chunks(stream, {{200, 2}});
}

TEST_F(ReceivePlacement, TakesOneFlowInItsLife)
{
    InputStream stream{{.elements = 64, .attr_flags = by_sequence}};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);
    const auto objects = rig_.adapter.live_objects();
    EXPECT_EQ(stream.attach(flow_to(socket_address("239.1.2.4", 5004))), 21u);
    EXPECT_EQ(rig_.adapter.live_objects(), objects);
    ASSERT_EQ(stream.detach(flow_to(group)), 0u);
    EXPECT_EQ(stream.attach(flow_to(group)), 21u);
}

} // namespace
} // namespace kestrova::test
