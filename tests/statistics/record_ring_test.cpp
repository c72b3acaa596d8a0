#include "statistics/record_ring.h"
#include "support/log_capture.h"

#include <array>

namespace kestrova::test {
namespace {

class Ring : public testing::Test {
protected:
    void push(uint64_t packets)
    {
        const SummaryRecord record{.header = {RecordType::summary, 56}, .packets = packets};
        ring.push_msg(record.header);
    }

    LogCapture log;
    std::array<uint8_t, 200> bytes{};
    RingIndices indices;
    RecordRing ring{bytes, indices, "Main"};
};

TEST_F(Ring, SignalsEveryWriteThatReachesTheReader)
{
    // The fourth record runs from 168 over the end to 24; the fifth from 24 to 80.
    const struct {
        int record;
        uint32_t consumer, overflow;
    } cases[] = {{4, 168, 0}, {4, 180, 168}, {4, 0, 168}, {4, 24, 168}, {4, 25, 0},
                 {5, 24, 0},  {5, 25, 24},   {5, 80, 24}, {5, 81, 0}};
    for (const auto& each : cases) {
        ring.reset();
        for (int earlier = 1; earlier < each.record; ++earlier)
            push(0);
        indices.consumer = each.consumer;
        indices.overflow = 0;
        push(0);
        EXPECT_EQ(indices.overflow, each.overflow)
            << "record " << each.record << ", reader at " << each.consumer;
    }
    EXPECT_TRUE(
        log.has(LogLevel::warning, "Stat buffer overflow detected prev_idx 168 new_idx 24 cons_idx 180"));
    EXPECT_TRUE(
        log.has(LogLevel::warning, "Main buffer overflow detected prev_idx 24 new_idx 80 cons_idx 25"));
}

TEST_F(Ring, AReaderThatWasOverrunGoesOnWithTheRecordThatDidIt)
{
    for (uint64_t packets = 1; packets <= 5; ++packets)
        push(packets);
    AnyRecord record;
    for (uint8_t packets : {4, 5}) {
        ASSERT_TRUE(ring.pop(record));
        EXPECT_EQ(record.payload[0], packets);
    }
    EXPECT_FALSE(ring.pop(record));
}

TEST_F(Ring, BytesThatAreNoRecordAreSkippedOnce)
{
    push(1);
    bytes[3] = 0xFF;
    AnyRecord record;
    EXPECT_FALSE(ring.pop(record));
    push(2);
    ASSERT_TRUE(ring.pop(record));
    EXPECT_EQ(record.payload[0], 2);
}

} // namespace
} // namespace kestrova::test
