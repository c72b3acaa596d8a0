// The data path on plain memory, with the test in the adapter's place.
#include "core/exceptions.h"
#include "device/device_ids.h"
#include "support/log_capture.h"
#include "tx/dp_logic.h"

#include <array>
#include <cstring>
#include <gmock/gmock.h>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using Bytes = std::vector<uint8_t>;

class DataPath : public testing::Test {
protected:
    static constexpr uint32_t queue_size = 16;

    DataPath()
    {
        pairs.fill({{0x2A, 0xA1A2A3A4, 0x1112131415161718}, {0x4B0, 0xB1B2B3B4, 0x2122232425262728}});
        completions.fill(0xF0);
    }

    DpLogic make(double dummy_interval = 0, double extra_dummy = 0)
    {
        return {adapter_vendor_id, min_data_path_device_id, sq, cq, dummy_interval, extra_dummy, statistics};
    }

    PacketRun packets(size_t count) const { return {{pairs.data(), count}, count * 1242}; }

    Bytes entry(size_t index, size_t length) const
    {
        return {&entries[index * 64], &entries[index * 64] + length};
    }

    /// The entries that the adapter may read: p for a packet, d for a dummy, m for several packets, and a
    /// capital for one that asks for a completion.
    std::string rung() const
    {
        std::string letters;
        for (size_t index = 0; index < from_big_endian(doorbell); ++index) {
            const uint8_t opcode = entries[index * 64 + 3];
            const char letter = opcode == 0x0A ? 'p' : opcode == 0x23 ? 'd' : opcode == 0x0E ? 'm' : '?';
            letters += static_cast<char>(entries[index * 64 + 11] == 0x08 ? std::toupper(letter) : letter);
        }
        return letters;
    }

    test::LogCapture log;
    std::array<PacketScatterPair, queue_size + 1> pairs;
    alignas(64) std::array<uint8_t, queue_size * 64> entries{};
    alignas(64) std::array<uint8_t, 2 * 128> completions{};
    uint32_t doorbell = 0;
    uint64_t doorbell_register = 0;
    std::array<uint32_t, 2> cq_record{};
    SqRecord sq{entries.data(), queue_size, 64, &doorbell, &doorbell_register, 0x123456};
    kvx_cq cq{.buffer = completions.data(),
              .doorbell_record = cq_record.data(),
              .entry_count = 2,
              .entry_size = 128};
    TransmitRecord statistics;
};

TEST_F(DataPath, WritesEachKindOfEntryInTheAdaptersFormat)
{
    DpLogic path = make();
    EXPECT_EQ(path.sender().send(packets(1), {.leading_dummies = 1}), 2u);
    EXPECT_EQ(path.sender().mp_send(packets(3), {0x3132333435363738, 0xC1C2C3C4, 1242}, {}), 3u);

    // clang-format off
    EXPECT_EQ(entry(0, 48), (Bytes{0, 0, 0, 0x23, 0x12, 0x34, 0x56, 3, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0x00, 0x2A, 0xA1, 0xA2, 0xA3, 0xA4, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
        0, 0, 0x04, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28}));
    EXPECT_EQ(entry(1, 64), (Bytes{0, 0, 1, 0x0A, 0x12, 0x34, 0x56, 4, 0, 0, 0, 8, 0, 0, 0, 0,
        0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0x00, 0x2A, 0xA1, 0xA2, 0xA3, 0xA4, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
        0, 0, 0x04, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28}));
    EXPECT_EQ(entry(2, 48), (Bytes{1, 0, 2, 0x0E, 0x12, 0x34, 0x56, 3, 0, 0, 0, 8, 0, 0, 0, 0,
        0, 0, 0, 0, 0xC0, 0, 0x04, 0xDA, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0x0E, 0x8E, 0xC1, 0xC2, 0xC3, 0xC4, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38}));
    // clang-format on
    EXPECT_EQ(doorbell, 0x03000000u);
    EXPECT_EQ(std::memcmp(&doorbell_register, entry(2, 8).data(), 8), 0);

    EXPECT_EQ(statistics.packets.value(), 4u);
    EXPECT_EQ(statistics.bytes.value(), 4968u);
    EXPECT_EQ(statistics.send_entries.value(), 2u);
    EXPECT_EQ(statistics.dummy_entries.value(), 1u);
    EXPECT_EQ(statistics.free_entries.value(), 13u);
}

TEST_F(DataPath, PutsDummiesWhereTheyFallDue)
{
    const struct {
        double interval;
        double accumulator;
        bool skip_trailing;
        /// A post of two packets, and then one of three.
        const char* expected;
    } cases[] = {
        {0, 9, false, "pPppP"},  {4, 3.5, false, "pdPpppD"},         {4, 2.5, false, "ppDppP"},
        {4, 2.5, true, "pPppP"}, {0.5, 0.5, true, "pdddPpddpddpdD"},
    };
    for (const auto& test : cases) {
        DpLogic path = make(test.interval, test.accumulator);
        const uint64_t announced = path.sender().get_wqe_count(2, test.skip_trailing);
        EXPECT_EQ(path.sender().send(packets(2), {.skip_trailing_dummies = test.skip_trailing}), announced);
        EXPECT_EQ(rung().size(), announced);
        path.sender().send(packets(3), {});
        EXPECT_EQ(rung(), test.expected);
    }
}

TEST_F(DataPath, CountsGapsAndMultiPacketEntriesTowardsTheNextDummy)
{
    DpLogic path = make(4);
    path.sender().send_dummy_packets(pairs[0], 5);
    path.sender().mp_send(packets(3), {}, {});
    path.sender().mp_send(packets(2), {}, {});
    EXPECT_EQ(rung(), "dddddDMpdP");
}

TEST_F(DataPath, RefusesAPostThatDoesNotFit)
{
    DpLogic path = make(8);
    EXPECT_EQ(path.sender().send(packets(16), {}), 0u);
    EXPECT_EQ(path.sender().send_dummy_packets(pairs[0], 16), 0u);
    EXPECT_THROW(path.sender().send(packets(0), {}), HwException);
    EXPECT_THAT(entries, testing::Each(0));
    EXPECT_EQ(path.sender().send(packets(15), {}), 16u);
    EXPECT_EQ(path.sender().mp_send(packets(1), {}, {}), 0u);
}

TEST_F(DataPath, HoldsEntriesBackUntilTheirTimeAndInOrder)
{
    DpLogic path = make();
    SenderSG& sender = path.sender();
    sender.send(packets(1), {.send_time = 100, .request_completion = false});
    sender.send_dummy_packets(pairs[0], 2);
    sender.send(packets(1), {.send_time = 300});
    sender.send(packets(2), {.send_time = 200});
    sender.ring_deferred_doorbell(99);
    EXPECT_EQ(rung(), "");
    sender.ring_deferred_doorbell(100);
    EXPECT_EQ(rung(), "pdD");
    sender.ring_deferred_doorbell(200);
    EXPECT_EQ(rung(), "pdD");
    sender.ring_deferred_doorbell(300);
    EXPECT_EQ(rung(), "pdDPpP");
    sender.send(packets(1), {});
    EXPECT_EQ(rung(), "pdDPpPP");
}

TEST_F(DataPath, CreditsAPostAtItsCompletionWhetherGoodOrBad)
{
    DpLogic path = make();
    SendPost first{path.sender().send(packets(3), {})};
    SendPost second{path.sender().send(packets(4), {})};
    SendPost third{path.sender().send(packets(5), {})};
    path.poll(first);
    EXPECT_TRUE(first.in_flight());

    completions[127] = 0x00;
    path.poll(first);
    EXPECT_FALSE(first.in_flight());
    EXPECT_EQ(path.sender().free_entries(), 7u);

    const uint8_t failure[] = {0x11, 0x22, 0x33, 0x44, 0x0A, 0x12, 0x34, 0x56, 0x00, 0x05, 0x00, 0xD0};
    std::memcpy(&completions[128 + 64 + 52], failure, sizeof failure);
    EXPECT_THROW(path.poll(second), HwException);
    EXPECT_TRUE(log.has(LogLevel::error, "idx 2 wqe id 5 CQE error, vendor syndrome=0x33, HW syndrome=0x11, "
                                         "HW syndrome type=0x22 syndrome=0x44"));
    EXPECT_FALSE(second.in_flight());
    EXPECT_EQ(cq_record[0], 0x02000000u);

    // The first slot still holds the completion of the lap before.
    path.poll(third);
    EXPECT_TRUE(third.in_flight());
    completions[127] = 0x01;
    path.poll(third);
    EXPECT_EQ(path.sender().free_entries(), 16u);
}

TEST_F(DataPath, RefusesAnAdapterWithOtherFormats)
{
    EXPECT_THROW(DpLogic(adapter_vendor_id + 1, min_data_path_device_id, sq, cq, 0, 0, statistics),
                 KestroDevNotSupp);
    EXPECT_THROW(DpLogic(adapter_vendor_id, min_data_path_device_id - 1, sq, cq, 0, 0, statistics),
                 KestroDevNotSupp);
}

} // namespace
} // namespace kestrova
