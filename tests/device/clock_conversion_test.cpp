/*
 * Checks the two steps that turn host time into an adapter's time. Sampling pairs a reading of
 * both clocks, waiting for the device's word to change so that the pair is exact; it runs here on
 * simulated clocks whose time moves only when they are read. Conversion takes such samples and
 * extrapolates from them, learning the adapter's rate once they are far enough apart. The last
 * test reads a conversion while another thread keeps adding samples.
 */
#include "device/clock_conversion.h"

#include <gtest/gtest.h>
#include <thread>

namespace kestrova::test {
namespace {

constexpr uint64_t microsecond = 1000, millisecond = 1'000'000;
constexpr uint64_t epoch = 1'700'000'000'000'000'000;

/// An adapter whose clock is `epoch` ahead of the host's, and which renews its clock word every `tick`. Each
/// reading of the host's clock takes 50 ns.
struct Clocks {
    uint64_t tick = 1;
    uint64_t host = 12'345;
    /// The thread loses its processor for a millisecond at this time.
    uint64_t held_up_at = UINT64_MAX;

    std::optional<ClockSample> sample()
    {
        const auto read_device = [this] {
            // Rounds down to the last renewal: with a tick of 3 ms, a host time of 7 ms gives a
            // word that stands at 6 ms.
            const uint64_t word = epoch + host / tick * tick;
            if (host >= held_up_at) {
                // The word was taken before the delay, so the caller receives one that is a
                // millisecond old. It happens once, since the time is then moved out of reach.
                host += millisecond;
                held_up_at = UINT64_MAX;
            }
            return word;
        };
        return sample_clocks(read_device, [this] { return host += 50; });
    }
};

double error_of(uint64_t time, uint64_t truth)
{
    // The unsigned difference wraps, and the cast turns it into a signed one. It must be taken
    // before the conversion to double, which near `epoch` can only hold steps of 256 ns.
    return std::abs(static_cast<double>(static_cast<int64_t>(time - truth)));
}

TEST(ClockSampling, TakesTheHostsTimeAtAnEdgeOfTheClockWord)
{
    const std::tuple<const char*, Clocks, uint64_t> cases[] = {
        {"hardware", {}, 13 * microsecond},
        {"a word that is renewed now and then", {.tick = 3 * millisecond}, 3 * millisecond + microsecond},
        {"held up across an edge",
         {.tick = 3 * millisecond, .held_up_at = 2500 * microsecond},
         6 * millisecond + microsecond}};
    // The clocks are copied, because sampling moves them on.
    for (auto [name, clocks, done_by] : cases) {
        SCOPED_TRACE(name);
        const ClockSample sample = clocks.sample().value();
        EXPECT_TRUE(sample.is_exact);
        EXPECT_LE(error_of(sample.device_time, epoch + sample.host_time), 100);
        EXPECT_LE(clocks.host, done_by);
    }
}

TEST(ClockSampling, GivesUpOnAWordThatStandsStillOrCannotBeRead)
{
    // With this tick the division gives 0, so the word stays at `epoch`. A sample still comes
    // back, but it is marked as not exact.
    Clocks standing{.tick = UINT64_MAX};
    EXPECT_FALSE(standing.sample().value().is_exact);
    EXPECT_LE(standing.host, 21 * millisecond);

    // A word of 0 stands for a failed read. It ends the sampling without a result, whether it
    // comes first or after three good reads.
    for (int good_reads : {0, 3})
        EXPECT_FALSE(sample_clocks([&] { return good_reads-- > 0 ? epoch : 0; }, [] { return 1; }));
}

TEST(ClockConversion, AdvancesAtFullRateFromSamplesTakenBackToBack)
{
    // The samples are 50 ns apart, so a rate taken from them would be 0 or 100. The conversion
    // must go on at one device nanosecond per host nanosecond.
    for (const uint64_t device_step : {uint64_t{0}, 5 * microsecond}) {
        ClockConversion conversion;
        conversion.add_sample({1000, epoch});
        conversion.add_sample({1050, epoch + device_step});
        EXPECT_EQ(conversion.to_device_time(1050 + 125 * millisecond),
                  epoch + device_step + 125 * millisecond);
        EXPECT_EQ(conversion.to_device_time(1040), epoch + device_step - 10)
            << "a reader that came just before";
    }
}

TEST(ClockConversion, LearnsTheAdaptersRateAndKeepsItWhenItsClockIsSet)
{
    // 200 parts in a million fast, which is 25 microseconds in an interval.
    const auto truth = [](uint64_t host) { return epoch + host + host / 5000; };
    for (const uint64_t interval : {millisecond, 125 * millisecond}) {
        for (const int64_t step : {int64_t{37'000'000'000}, int64_t{-37'000'000'000}}) {
            SCOPED_TRACE(testing::Message() << interval << ' ' << step);
            ClockConversion conversion;
            for (uint64_t host = 0; host <= 1000 * millisecond; host += interval) {
                // A negative step wraps to a huge unsigned number, and adding it wraps back to the
                // intended time.
                const auto offset = static_cast<uint64_t>(host >= 500 * millisecond ? step : 0);
                conversion.add_sample({host, truth(host) + offset});
                const uint64_t later = host + 125 * millisecond;
                // Until the samples span 125 ms the rate is unknown, which costs up to 125 ms /
                // 5000 = 25,000 ns. After that 2 ns are allowed, even right after the clock is set
                // at 500 ms.
                ASSERT_LE(error_of(conversion.to_device_time(later), truth(later) + offset),
                          host < 125 * millisecond ? 25'000 : 2)
                    << host;
            }
        }
    }
}

TEST(ClockConversion, UsesAStaleSampleOnlyUntilThereIsAnExactOne)
{
    ClockConversion conversion;
    conversion.add_sample({100, epoch, false});
    EXPECT_EQ(conversion.to_device_time(200), epoch + 100);

    conversion.add_sample({300, epoch + 1000});
    // This later sample is ignored because an exact one exists. Used, it would put the answer
    // below nearly 200 ms too early.
    conversion.add_sample({200 * millisecond, epoch + 1000, false});
    EXPECT_EQ(conversion.to_device_time(400), epoch + 1100);
}

TEST(ClockConversion, NeverShowsAReaderHalfOfASample)
{
    ClockConversion conversion;
    conversion.add_sample({0, epoch});
    std::atomic<bool> done{false};
    const std::jthread writer{[&] {
        // All samples lie on the line `epoch` + host, so whichever one a reader gets, the answer
        // is the same. Mixing the host time of one with the device time of another would shift it.
        for (uint64_t host = 1; host < 300'000; ++host)
            conversion.add_sample({host, epoch + host});
        done = true;
    }};

    while (!done)
        ASSERT_EQ(conversion.to_device_time(millisecond), epoch + millisecond);
}

} // namespace
} // namespace kestrova::test
