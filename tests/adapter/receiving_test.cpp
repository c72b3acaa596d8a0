#include "receive_fixture.h"

#include <functional>
#include <random>

namespace nibx::test {
namespace {

using testing::Each;

constexpr uint32_t rtp = 0;
constexpr uint32_t rtp_extended = 1;
constexpr uint32_t ecpri = 4;

using StridingQueue = ReceiveTest;
using PlacementQueue = ReceiveTest;
using HostileFrames = ReceiveTest;

Bytes rtp_packet(uint16_t sequence, size_t size)
{
    Bytes packet = counting_bytes(size);
    kestrova::store_big_endian<uint32_t>(packet.data(), 0x80600000 | sequence);
    return packet;
}

TEST_F(StridingQueue, FillsItsEntriesInOrderAndWaitsForThemToBePosted)
{
    Queue& queue = striding_queue();
    root_rule({}, {.to = {queue.destination}, .tag = 0xABCDE});
    adapter.advance_by(250);

    for (uint32_t i = 0; i < 1024; ++i) {
        const Bytes frame = summed_frame(counting_bytes(i % 215));
        adapter.inject(frame);
        const auto received = queue.poll();
        ASSERT_TRUE(received);
        ASSERT_EQ(received->opcode, 2);
        ASSERT_EQ(received->stride, i % 512);
        ASSERT_EQ(received->byte_count, frame.size());
        ASSERT_EQ(received->tag, 0xABCDEu);
        ASSERT_EQ(word_at(received->entry, 52), 1'000'000'250u);
        ASSERT_EQ(queue.bytes(i * stride, frame.size()), frame);
    }

    const Bytes frame = summed_frame({9, 9, 9});
    adapter.inject(frame);
    EXPECT_FALSE(queue.poll());
    EXPECT_EQ(adapter.drops(Drop::no_posted_entry), 1u);

    queue.post(3);
    adapter.inject(frame);
    EXPECT_EQ(queue.poll().value().stride, 0u);
    EXPECT_EQ(queue.bytes(0, frame.size()), frame);
}

TEST_F(StridingQueue, DropsAndCountsWhatItCannotTakeAndGoesOn)
{
    Queue& queue = striding_queue({}, 1);
    root_rule({}, {.to = {queue.destination}});
    const Bytes frame = summed_frame({1});

    adapter.inject(summed_frame(counting_bytes(stride - 41)));
    EXPECT_EQ(adapter.drops(Drop::too_long), 1u);
    EXPECT_THAT(queue.bytes(0, 2 * stride), Each(untouched));

    for (int i = 0; i < 3; ++i)
        adapter.inject(frame);
    EXPECT_EQ(adapter.drops(Drop::no_completion_room), 1u);
    EXPECT_EQ(queue.tags().size(), 2u);
    adapter.inject(frame);
    EXPECT_EQ(queue.poll().value().stride, 2u);

    change_state(queue, 1, 0);
    adapter.inject(frame);
    EXPECT_EQ(adapter.drops(Drop::queue_not_ready), 1u);
    change_state(queue, 0, 1);
    adapter.inject(frame);
    EXPECT_EQ(queue.poll().value().stride, 0u);
}

TEST_F(StridingQueue, ScattersThroughAPatternAndReportsAKeyThatIsGone)
{
    const Segment headers = registered(Bytes(size_t{4} * 1024, untouched));
    const Segment payloads = registered(Bytes(size_t{100} * 1024, untouched));
    const Created pattern = made(pattern_command({{0x700, nullptr, 42, 42},
                                                  {headers.key, headers.address, 4, 4},
                                                  {payloads.key, payloads.address, 100, 100},
                                                  {0x700, nullptr, 110, 110}},
                                                 1024));
    Queue& queue = striding_queue(Segment{pattern.number << 8, reinterpret_cast<void*>(0x1000), 0});
    // A rewritten frame reaches the queue in two pieces.
    root_rule({}, {.to = {queue.destination}, .modify = made(modify_header_command({0x100C0010, 7})).number});

    const Bytes payload = counting_bytes(120);
    adapter.inject(summed_frame({}));
    adapter.inject(summed_frame(payload));
    EXPECT_EQ(queue.tags().size(), 2u);
    queue.buffer = headers;
    EXPECT_EQ(queue.bytes(3, 6), (Bytes{untouched, 1, 2, 3, 4, untouched}));
    queue.buffer = payloads;
    EXPECT_THAT(queue.bytes(0, 100), Each(untouched));
    EXPECT_EQ(queue.bytes(100, 100), Bytes(&payload[4], &payload[104]));
    EXPECT_THAT(queue.bytes(200, 100), Each(untouched));

    ibv_dereg_mr(last_region);
    adapter.inject(summed_frame(payload));
    const Received error = queue.poll().value();
    EXPECT_EQ(error.opcode, 0xE);
    EXPECT_EQ(error.entry[55], 3);
    EXPECT_THAT(queue.bytes(200, 100), Each(untouched));
}

TEST_F(HostileFrames, GetChecksumBitsThatDescribeThemAsTheyArrived)
{
    Queue& queue = striding_queue();
    root_rule({}, {.to = {queue.destination}, .modify = made(modify_header_command({0x100C0010, 7})).number});
    // clang-format off
    const Bytes good{2, 0, 0, 0, 0, 2,  2, 0, 0, 0, 0, 1,  0x08, 0x00,
                     0x45, 0, 0, 31,  0, 0, 0x40, 0,  64, 17, 0xB6, 0xCA,  192, 0, 2, 1,  192, 0, 2, 2,
                     0x03, 0xE8, 0x07, 0xD0,  0, 11, 0x6C, 0x1A,  1, 2, 3};
    // clang-format on

    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        uint8_t bits;
        uint32_t size;
    };
    const Case cases[] = {
        {"good", [](Bytes&) {}, 6, 45},
        {"padded", [](Bytes& frame) { frame.resize(60, 0x55); }, 6, 45},
        {"no UDP checksum", [](Bytes& frame) { frame[40] = frame[41] = 0; }, 6, 45},
        {"wrong payload", [](Bytes& frame) { frame[44] = 4; }, 2, 45},
        {"wrong IPv4 header", [](Bytes& frame) { frame[22] = 63; }, 4, 45},
        {"truncated", [](Bytes& frame) { frame.pop_back(); }, 0, 44},
        {"IPv4 length below its headers", [](Bytes& frame) { frame[17] = 27; }, 0, 45},
        {"UDP length beyond the packet", [](Bytes& frame) { frame[39] = 12, frame[40] = frame[41] = 0; }, 2,
         45},
        {"UDP length below its header", [](Bytes& frame) { frame[39] = 7, frame[40] = frame[41] = 0; }, 2,
         45},
        {"fragment", [](Bytes& frame) { frame[20] = 0x20, frame[24] = 0xD6; }, 2, 45},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Bytes frame = good;
        each.change(frame);
        adapter.inject(frame);
        const Received received = queue.poll().value();
        EXPECT_EQ(received.checksum_bits, each.bits);
        EXPECT_EQ(received.byte_count, each.size);
    }
}

// Each frame is a heap block of its exact size, so that the address sanitizer sees a read beyond it.
TEST_F(HostileFrames, AreEachPlacedWithinAStrideOrCountedAsDropped)
{
    Queue& striding = striding_queue();
    Queue* const placing[] = {&placement_queue(rtp, 3), &placement_queue(rtp_extended, 3),
                              &placement_queue(ecpri, 3, 16)};
    const Created outer = made(node_command(0x050009, 0, {0}));
    made(node_command(0x1F0000, outer.number, {0, 200}));
    made(node_command(0x020800, 0, {255}));

    const Created table = made(table_command(1));
    const Created group = made(group_command(table, 0, 0, {}));
    made(rule_command(table, group, 0, {},
                      {.to = {placing[0]->destination, placing[1]->destination, placing[2]->destination},
                       .modify = made(modify_header_command({0x100C0010, 9, 0x10030010, 0x0800})).number,
                       .reparse = true}));
    const Created inserting = made(table_command(1));
    made(rule_command(
        inserting, made(group_command(inserting, 0, 0, {})), 0, {},
        {.to = {striding.destination}, .insert = made(insert_command(9, 60, Bytes(100))).number}));
    root_rule({}, {.to = {to_table(table), to_table(inserting)}});

    std::mt19937 random{1};
    uint64_t outcomes = 0;
    uint32_t strides_filled = 0;
    for (int i = 0; i < 5000; ++i) {
        Bytes frame = summed_frame(counting_bytes(random() % 150), 2000, random() % 2 == 0);
        for (auto changes = random() % 3; changes != 0; --changes)
            frame[random() % std::min<size_t>(frame.size(), 64)] = static_cast<uint8_t>(random());
        frame.resize(random() % 4 == 0 ? random() % frame.size() : frame.size());
        adapter.inject(Bytes{frame});

        const bool is_runt = frame.size() < 14 || (frame.size() < 18 && frame[12] == 0x81 && frame[13] == 0);
        outcomes += is_runt ? 1 : 4;
        for (Queue* queue : {&striding, placing[0], placing[1], placing[2]}) {
            if (const auto received = queue->poll()) {
                ASSERT_EQ(received->opcode, 2);
                --outcomes;
                strides_filled += queue == &striding ? 1 : 0;
            }
        }
        striding.post(2 + strides_filled / 512);
        ASSERT_EQ(adapter.drops(), outcomes);
    }
    for (const Queue* queue : {&striding, placing[0], placing[1], placing[2]})
        EXPECT_GT(queue->consumed, 100u);
}

TEST_F(PlacementQueue, PlacesEachPayloadByItsSequence)
{
    struct Case {
        const char* name;
        uint32_t protocol;
        uint32_t scatter_offset;
        Bytes payload;
        uint32_t sequence;
        size_t position;
    };
    // clang-format off
    const Case cases[] = {
        {"RTP", rtp, 0, {0x80, 96, 0xFF, 0xFE,  0, 0, 0, 0,  0, 0, 0, 0,  1, 2}, 0xFFFE, 4094},
        {"extended", rtp_extended, 0, {0x80, 96, 0x30, 0x05,  0, 0, 0, 0,  0, 0, 0, 0,  1, 2}, 0x01023005, 5},
        {"extended behind a CSRC and an extension", rtp_extended, 0,
         {0x91, 96, 0, 6,  0, 0, 0, 0,  0, 0, 0, 0,  7, 7, 7, 7,  7, 7, 0, 1,  7, 7, 7, 7,  3, 4}, 0x03040006, 6},
        {"eCPRI symbol 9, PRB 260", ecpri, 16,
         {0x10, 0, 0, 0,  0, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xC9,  0xFF, 0xFD, 4, 0xFF,  1, 2, 3}, 4868, 772},
    };
    // clang-format on
    uint16_t port = 1;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Queue& queue = placement_queue(each.protocol, 12, each.scatter_offset);
        root_rule(to_port(++port), {.to = {queue.destination}});
        adapter.inject(summed_frame(each.payload, port, port % 2 == 0));

        const Bytes placed(each.payload.begin() + each.scatter_offset, each.payload.end());
        const Received received = queue.poll().value();
        EXPECT_EQ(received.sequence, each.sequence);
        EXPECT_EQ(received.byte_count, placed.size());
        EXPECT_EQ(word_at(received.entry, 48), 1u) << "seconds of the real-time format";

        Bytes expected(queue.buffer.length, untouched);
        std::copy(placed.begin(), placed.end(), &expected[32 * each.position]);
        EXPECT_TRUE(queue.bytes(0, queue.buffer.length) == expected);
    }
}

TEST_F(PlacementQueue, LeavesAPlacedPacketAloneWhenABadOneClaimsItsPosition)
{
    Queue& queue = placement_queue(rtp, 1);
    root_rule({}, {.to = {queue.destination}});
    adapter.inject(summed_frame(rtp_packet(0, 32)));
    EXPECT_EQ(queue.poll().value().byte_count, 32u);

    Bytes corrupt = summed_frame(rtp_packet(2, 32));
    corrupt.back() = 0;
    adapter.inject(corrupt);
    adapter.inject(summed_frame(rtp_packet(2, 11)));
    adapter.inject(summed_frame(rtp_packet(2, 33)));
    EXPECT_FALSE(queue.poll());
    EXPECT_EQ(adapter.drops(Drop::malformed), 2u);
    EXPECT_EQ(adapter.drops(Drop::too_long), 1u);
    EXPECT_EQ(queue.bytes(0, 32), rtp_packet(0, 32));
    EXPECT_THAT(queue.bytes(32, 32), Each(untouched));

    adapter.inject(summed_frame(rtp_packet(1, 20)));
    EXPECT_EQ(queue.poll().value().byte_count, 52u);
}

TEST_F(PlacementQueue, CountsBytesModuloTwoToThe32MinusOne)
{
    // The key discards what is placed, so that four gigabytes take no time.
    const Created nowhere = made(pattern_command({{0x700, nullptr, 65'000, 0}}, 1));
    Queue& queue = placement_queue(rtp, 0, 0, Segment{nowhere.number << 8, nullptr, 65'000});
    root_rule({}, {.to = {queue.destination}});
    Bytes frame = summed_frame(rtp_packet(0, 65'000));
    frame[40] = frame[41] = 0;

    uint32_t counter = 0;
    for (int i = 0; i < 66'077; ++i) {
        adapter.inject(frame);
        counter = queue.poll().value().byte_count;
    }
    EXPECT_EQ(counter, 4'295'005'000 - 4'294'967'295);
}

} // namespace
} // namespace nibx::test
