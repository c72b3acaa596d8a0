// How the example receiver places packets in their stream, over gaps that the RTP header's 16-bit number
// alone cannot tell.
#include "rtp.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::test {
namespace {

using example::SequenceCounter;

struct Flow {
    const char* name;
    bool is_video;
    /// Packets that share a timestamp, and the ticks of the media clock from one timestamp to the next.
    uint64_t packets_per_timestamp;
    uint32_t ticks;
    std::vector<uint64_t> first_numbers;
};

/// 1080p60 at 90 kHz, and 1 ms packets of 48 kHz audio.
const Flow video{"video", true, 4320, 1500, {0, 65535, 4294967295}};
const Flow audio{"audio", false, 1, 48, {0, 65535}};

/// The sequence number and timestamp of the flow's packet `index`. Its timestamps wrap soon after the start.
std::pair<uint32_t, uint32_t> packet(const Flow& flow, uint64_t first, uint64_t index)
{
    const uint64_t number = first + index;
    const uint64_t timestamp = 0xFFFF'F000 + index / flow.packets_per_timestamp * flow.ticks;
    return {static_cast<uint32_t>(flow.is_video ? number : number % 65536), static_cast<uint32_t>(timestamp)};
}

TEST(SequenceCounter, CountsAGapOfAnyLengthAndPacketsOutOfOrderOrAgain)
{
    const struct {
        uint64_t gap;
        std::vector<const Flow*> flows;
    } cases[] = {
        {1, {&video, &audio}},
        {32767, {&video, &audio}},
        {32768, {&video, &audio}},
        {65535, {&video, &audio}},
        {65536, {&video, &audio}},
        {100000, {&video, &audio}},
        // Past half the range of video's 32 bits: 3.2 hours of 1080p60.
        {3'000'000'000, {&video}},
    };
    for (const auto& [gap, flows] : cases) {
        for (const Flow* flow : flows) {
            for (const uint64_t first : flow->first_numbers) {
                SCOPED_TRACE(std::string{flow->name} + ", first number " + std::to_string(first) + ", gap " +
                             std::to_string(gap));
                SequenceCounter counter{flow->is_video};
                // Three frames teach the counter the flow's rate; then a gap, a packet that comes late and
                // one that comes again.
                const uint64_t lead = 3 * flow->packets_per_timestamp;
                std::vector<uint64_t> order;
                for (uint64_t index = 0; index < lead; ++index)
                    order.push_back(index);
                const uint64_t after = lead + gap;
                order.insert(order.end(), {after, after + 2, after + 1, after + 1, after + 3});

                std::vector<uint64_t> misplaced;
                for (const uint64_t index : order) {
                    const auto [sequence, timestamp] = packet(*flow, first, index);
                    if (counter.place(sequence, timestamp) != first + index)
                        misplaced.push_back(index);
                }
                EXPECT_THAT(misplaced, testing::IsEmpty());
                EXPECT_EQ(counter.missing(), gap);
                EXPECT_EQ(counter.out_of_order(), 2u);
            }
        }
    }
}

TEST(SequenceCounter, TakesTheSequenceNumberAloneWhereTimestampsJumpedWithoutLossAndLearnsNothingFromIt)
{
    // Audio whose sender paused for 40 s: its timestamps ran on, and its numbers did not.
    SequenceCounter counter{false};
    for (uint32_t packet = 0; packet < 1000; ++packet)
        ASSERT_EQ(counter.place(packet, packet * 48), packet);
    EXPECT_EQ(counter.place(1000, 1000 * 48 + 40'000 * 48), 1000u);
    EXPECT_EQ(counter.place(1001, 1001 * 48 + 40'000 * 48), 1001u);
    EXPECT_EQ(counter.missing(), 0u);
    EXPECT_EQ(counter.out_of_order(), 0u);

    // The pause is no part of the flow's rate, so a long gap after it is still told by its timestamp.
    for (uint32_t packet = 1002; packet < 1010; ++packet)
        ASSERT_EQ(counter.place(packet, packet * 48 + 40'000 * 48), packet);
    constexpr uint64_t after_gap = 1010 + 100'000;
    EXPECT_EQ(counter.place(after_gap % 65536, after_gap * 48 + 40'000 * 48), after_gap);
    EXPECT_EQ(counter.missing(), 100'000u);
}

/// Audio of 125 us packets. `index` is the packet's place in the stream, `clock` that of its timestamp.
std::optional<uint64_t> place_audio(SequenceCounter& counter, uint64_t index, uint64_t clock)
{
    return counter.place(static_cast<uint32_t>(index % 65536), static_cast<uint32_t>(clock * 6));
}

TEST(SequenceCounter, FollowsAFlowOf16BitsPastAGapThatNeitherNumberTells)
{
    const struct {
        const char* what;
        uint64_t before;
        uint64_t gap;
        /// The timestamps after the gap go on as if it were not there.
        bool resets_timestamps;
        /// What the numbers tell: the gap less whole laps of 65,536.
        uint64_t told;
    } cases[] = {
        {"ten packets, too few to tell the laps of so long a gap", 10, 500'000, false, 500'000 % 65536},
        {"a long history, and timestamps that tell nothing", 40'000, 45'536, true, 45'536},
    };
    for (const auto& [what, before, gap, resets_timestamps, told] : cases) {
        SCOPED_TRACE(what);
        SequenceCounter counter{false};
        for (uint64_t index = 0; index < before; ++index)
            ASSERT_EQ(place_audio(counter, index, index), index);
        // The packets after the gap seem to come from behind, until enough of them follow each other.
        std::optional<uint64_t> last;
        for (uint64_t index = before + gap; index < before + gap + 20; ++index)
            last = place_audio(counter, index, resets_timestamps ? index - gap : index);
        EXPECT_EQ(last, before + told + 19);
        EXPECT_EQ(counter.missing(), told);
        EXPECT_EQ(counter.out_of_order(), 0u);
    }
}

TEST(SequenceCounter, KeepsPacketsFromFarBehindLate)
{
    // Fewer in a row than it takes to follow them, in audio, and duplicates from 4,900 back in video, which
    // 32 bits place wherever they come from: none moves the stream on, and none is missing.
    SequenceCounter sound{false};
    for (uint64_t index = 0; index < 20'000; ++index)
        ASSERT_EQ(place_audio(sound, index, index), index);
    for (uint64_t index = 10'000; index < 10'000 + SequenceCounter::strays_to_follow - 1; ++index)
        place_audio(sound, index, 20'000);
    EXPECT_EQ(place_audio(sound, 20'000, 20'000), 20'000u);

    SequenceCounter picture{true};
    for (uint32_t packet = 0; packet < 5'000; ++packet)
        ASSERT_EQ(picture.place(packet, 0), packet);
    for (uint32_t packet = 100; packet < 100 + SequenceCounter::strays_to_follow; ++packet)
        EXPECT_EQ(picture.place(packet, 0), packet);
    EXPECT_EQ(picture.place(5'000, 0), 5'000u);

    EXPECT_EQ(sound.missing(), 0u);
    EXPECT_EQ(sound.out_of_order(), SequenceCounter::strays_to_follow - 1);
    EXPECT_EQ(picture.missing(), 0u);
    EXPECT_EQ(picture.out_of_order(), SequenceCounter::strays_to_follow);
}

} // namespace
} // namespace kestrova::test
