#include "driver_fixture.h"

#include "adapter/checksum.h"

#include <random>

namespace nibx::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using Sending = DriverTest;

const void* const pattern_start = reinterpret_cast<const void*>(0x1000);

/// RFC 1071, word by word.
uint16_t plain_checksum(const Bytes& bytes)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        sum += i % 2 == 0 ? bytes[i] << 8 : bytes[i];
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

Bytes with_checksums(Bytes frame)
{
    const size_t ip = frame[12] == 0x81 ? 18 : 14;
    const auto at = [&](size_t offset) { return frame.data() + ip + offset; };
    kestrova::store_big_endian<uint16_t>(at(10), plain_checksum({at(0), at(20)}));
    Bytes summed{at(12), frame.data() + frame.size()};
    summed.insert(summed.begin(), {0, 17, *at(24), *at(25)});
    const uint16_t checksum = plain_checksum(summed);
    kestrova::store_big_endian<uint16_t>(at(26), checksum != 0 ? checksum : 0xFFFF);
    return frame;
}

TEST(Checksums, AreRightForEveryLengthWhateverStoodInTheirFields)
{
    std::mt19937 random{1};
    std::vector<Bytes> payloads{Bytes(65507, 0xFF), {0x70, 0x1E}};
    for (size_t length = 0; length < 200; ++length)
        std::generate_n(std::back_inserter(payloads.emplace_back()), length, std::ref(random));

    for (const Bytes& payload : payloads) {
        Bytes frame = udp_frame(payload, payload.size() % 3 == 0);
        const Bytes expected = with_checksums(frame);
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(fill_checksums(frame, {.ipv4 = true, .udp = true}));
            ASSERT_EQ(frame, expected) << payload.size() << " bytes, round " << round;
        }
    }
    EXPECT_EQ(word_at(with_checksums(udp_frame(payloads[1])), 40), 0xFFFF701E)
        << "the payload that sums to 0";
}

TEST(Checksums, AreNotWrittenIntoADatagramThatIsNotAllThere)
{
    const Bytes whole = udp_frame(Bytes(9, 1), true);
    for (size_t size = 0; size < whole.size(); ++size) {
        Bytes cut{whole.data(), whole.data() + size};
        EXPECT_FALSE(fill_checksums(cut, {.udp = true}));
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
    }
}

TEST_F(Sending, GathersWhatWasRungAndCompletesOnlyWhereAsked)
{
    make_queues();
    const Bytes frame = udp_frame({'a', 'b', 'c'});
    const Segment header = registered({frame.begin(), frame.begin() + 42});
    const Segment payload = registered({'a', 'b', 'c'});
    post_packet({header, payload});
    post_packet({header, payload}, true)[20] = 0;
    adapter.step();
    EXPECT_THAT(departures(), IsEmpty());

    ring();
    adapter.step();
    const std::vector<SentFrame> sent = adapter.take_sent_frames();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].bytes, with_checksums(frame));
    EXPECT_EQ(sent[1].bytes, frame) << "it asked for no checksums";
    EXPECT_EQ(adapter.drops(Drop::no_rule), 2U) << "the in-process wire brings them back";

    const Bytes completion = poll().value();
    EXPECT_EQ(word_at(completion, 32), 0xABCDEFU);
    EXPECT_EQ(word_at(completion, 52), start);
    EXPECT_EQ(word_at(completion, 60), 0x00010000U);
    EXPECT_FALSE(poll());
}

TEST_F(Sending, CutsAMultiPacketEntryOutOfAPatternKey)
{
    make_queues();
    Bytes headers;
    for (int i = 0; i < 3; ++i) {
        const Bytes frame = udp_frame(Bytes(3));
        headers.insert(headers.end(), frame.begin(), frame.begin() + 42);
        headers.resize(headers.size() + 22, 0xEE);
    }
    const Segment header = registered(headers);
    const Segment payload = registered({1, 2, 0xEE, 3, 4, 0xEE, 5, 6});
    const Created key = create(pattern_command(
        {{header.key, header.address, 42, 64}, {0x700, nullptr, 1, 1}, {payload.key, payload.address, 2, 3}},
        3));

    post_multi_packet({key.number << 8, reinterpret_cast<const void*>(0x1000 + 45), 90}, 45, true);
    ring();
    adapter.step();
    const std::vector<SentFrame> sent = adapter.take_sent_frames();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].bytes, with_checksums(udp_frame({0, 3, 4})));
    EXPECT_EQ(sent[1].bytes, with_checksums(udp_frame({0, 5, 6})));
    EXPECT_EQ(poll().value()[63], 0x00);
    EXPECT_FALSE(poll());
}

TEST_F(Sending, AZeroBasedKeyCountsFromTheAddressItWasGiven)
{
    make_queues();
    Bytes frame = udp_frame({7});
    const ibv_mr* region = ibv_reg_mr_iova2(domain, frame.data(), frame.size(), 0x1000, 33);
    post_packet({{region->lkey, pattern_start, frame.size()}}, true);
    post_packet({{region->lkey, frame.data(), frame.size()}}, true);
    ring();
    adapter.step();
    EXPECT_EQ(poll().value()[63], 0x00);
    EXPECT_EQ(poll().value()[63], 0xD0);
}

TEST_F(Sending, WaitsForRoomInTheCompletionQueueAndLosesNothingWhenCountersWrap)
{
    make_queues({}, 2);
    size_t sent = 0;
    adapter.set_tap([&](const SentFrame&) { ++sent; });
    const Segment frame = registered(udp_frame({1}));
    for (uint32_t first = 0; first < 66'000; first += 6) {
        post_packet({frame}, true);
        for (int i = 1; i < 6; ++i)
            post_dummy(true);
        ring();
        for (uint32_t counter = first; counter < first + 6; ++counter) {
            if ((counter - first) % 4 == 0)
                adapter.step();
            ASSERT_EQ(word_at(poll().value(), 60) >> 16, counter & 0xFFFF);
        }
    }
    EXPECT_EQ(sent, 11'000U);
}

TEST_F(Sending, AFaultyEntrySendsNothingAndGivesAnErrorCompletion)
{
    make_queues();
    const Bytes bytes = udp_frame(Bytes(10));
    const Segment good = registered(bytes);
    const auto* address = static_cast<const uint8_t*>(good.address);
    const Segment released = registered(bytes);
    const uint32_t over_released =
        create(pattern_command({{released.key, released.address, 52, 52}}, 1)).number << 8;
    ASSERT_EQ(ibv_dereg_mr(last_region), 0);
    const Segment successor = registered(bytes);
    const uint32_t overshooting = create(pattern_command({{good.key, address, 26, 27}}, 2)).number << 8;
    const uint32_t foreign = ibv_reg_mr(ibv_alloc_pd(context), const_cast<uint8_t*>(address), 52, 1)->lkey;

    const struct {
        const char* fault;
        Segment segment;
        uint8_t syndrome;
        /// One byte of the entry to spoil.
        size_t byte = 8;
        uint8_t value = 0;
    } cases[] = {
        {"no such key", {0x12345678, address, 52}, 3},
        {"one byte too many", {good.key, address, 53}, 3},
        {"one byte early", {good.key, address - 1, 52}, 3},
        {"a released key whose number is in use again", {released.key, successor.address, 52}, 3},
        {"a key of another domain", {foreign, address, 52}, 3},
        {"a pattern over a released key", {over_released, pattern_start, 52}, 3},
        {"a pattern that strides out of its member", {overshooting, pattern_start, 52}, 3},
        {"no room for an Ethernet header", {good.key, address, 13}, 1},
        {"longer than any frame", {good.key, address, 0xFFFFFFFF}, 1},
        {"unknown opcode", good, 2, 3, 0x0B},
        {"stale counter", good, 2, 2, 9},
        {"another queue's", good, 2, 4, 0xFF},
        {"too many segments", good, 2, 7, 5},
        {"inline headers", good, 2, 29, 18},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.fault);
        uint8_t* entry = post_packet({test.segment});
        entry[test.byte] = test.value;
        ring();
        adapter.step();

        const Bytes completion = poll().value();
        EXPECT_EQ(completion[63], 0xD0);
        EXPECT_EQ(completion[55], test.syndrome);
        EXPECT_EQ(word_at(completion, 56), uint32_t{entry[3]} << 24 | send_queue.number);
        EXPECT_EQ(queue_state(), 3U);
        restart_queue();
    }
    EXPECT_THAT(departures(), IsEmpty());
    EXPECT_THAT(adapter.refusals(), IsEmpty());
}

TEST_F(Sending, AfterAFaultEveryPostStillGetsExactlyOneCompletion)
{
    make_queues();
    const Segment good = registered(udp_frame({1}));
    for (const uint32_t key : {good.key, 0U, good.key}) {
        post_packet({{key, good.address, good.length}});
        post_packet({good}, true);
    }
    ring();
    adapter.step();

    std::vector<std::pair<int, int>> outcomes;
    while (const std::optional<Bytes> completion = poll())
        outcomes.emplace_back((*completion)[63], (*completion)[55]);
    EXPECT_THAT(outcomes, ElementsAre(std::pair{0x00, 0}, std::pair{0xD0, 3}, std::pair{0xD0, 4}));
    EXPECT_EQ(departures().size(), 2U);
}

} // namespace
} // namespace nibx::test
